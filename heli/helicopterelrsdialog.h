#pragma once

#include "core/helicopterconfig.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace velarc {

// "Arming & Safety": whether an arm channel is sent, on which channel and
// with which pulse widths. Edits a private copy of the record.
class HelicopterElrsDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MinUs = 900;
    static constexpr int MaxUs = 2100;

    explicit HelicopterElrsDialog(QWidget *parent = nullptr);

    void setHelicopterConfig(const HelicopterConfig &config);
    HelicopterConfig helicopterConfig() const { return m_config; }

    QCheckBox *enableBox() const { return m_enable; }
    QComboBox *channelBox() const { return m_channel; }
    QSpinBox *armedBox() const { return m_on; }
    QSpinBox *safeBox() const { return m_off; }

public slots:
    // Refuses a safe value that keeps the motor armed and asks before the
    // arm pulse replaces another output.
    void accept() override;

private:
    void setEditorsEnabled(bool on);

    HelicopterConfig m_config;
    QCheckBox *m_enable = nullptr;
    QComboBox *m_channel = nullptr;
    QSpinBox *m_on = nullptr;
    QSpinBox *m_off = nullptr;
};

} // namespace velarc
