#pragma once

// "Configure Buttons": captures buttons, hat directions and axis halves of
// the listed input devices and maps them to RC channels (CH3..CH12 on the
// car, CH5..CH16 on the helicopter). Edits a copy of a button mapping set;
// the opener stores it on Accept.

#include "core/buttoncodes.h"
#include "core/buttonmapping.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;

namespace velarc {

class InputDevice;
class VelarcController;

class ButtonConfigDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 33;
    // Channel indexes offered at first, CH3..CH12: the car's button channels.
    static constexpr int FirstChannel = 2;
    static constexpr int LastChannel = 11;
    static constexpr int CrsfMax = 2047;
    static constexpr int PercentMax = 100;
    static constexpr int CrsfSpeedMax = 10235;  // 500 %/s in CRSF units
    static constexpr int PercentSpeedMax = 500;
    static constexpr int MappingListMinHeight = 124; // four rows of the kit's list

    explicit ButtonConfigDialog(VelarcController *controller, QWidget *parent = nullptr);
    ~ButtonConfigDialog() override;

    void setButtonMappings(const ButtonMappingSet &set);
    ButtonMappingSet buttonMappings() const { return m_set; }
    // Replaces the device list (index = code / 160) and the names that
    // qualify codes when more than one device is listed.
    void setInputDevices(const QList<InputDevice *> &devices, const QStringList &names);
    // Offers the channel indexes first..last instead (a helicopter fills
    // CH5..CH16); the first becomes current.
    void setChannelRange(int first, int last);

    bool isCodePressed(ButtonCode code) const;
    QString buttonName(ButtonCode code) const;

    QList<ButtonCode> capturedCodes() const { return m_captured; }
    int editingIndex() const { return m_editingIndex; }
    bool showsCrsfUnits() const { return m_crsfUnits; }

    // Integer conversions between the percent shown and the CRSF value stored.
    static int percentToCrsf(int percent);
    static int crsfToPercent(int crsf);

private slots:
    void onPollButtons();
    void onResetCapture();
    void onClearCapturedButtons();
    void onAddMapping();
    void onRemoveMapping();
    void onMappingSelected();
    void onClearAll();
    void onApply();
    void onInfoClicked();

private:
    // Returns the first widget it built.
    QWidget *buildForm();
    void updateBehaviourPanel();
    void onUnitChanged();
    void refreshCaptureLabel();
    void refillMappingList();
    QString mappingLine(const ButtonMapping &m) const;
    QString shownValue(int crsf) const;
    // The scanned codes: 0..160 * n - 1, n the listed devices (at least 1).
    int codeCount() const;
    bool anyDeviceConnected() const;
    void pollDevices();
    // Every code pressed now, in ascending order.
    QList<ButtonCode> pressedCodes() const;
    void takeHeldBaseline();
    int toCrsf(int shown) const;
    int toShown(int crsf) const;

    VelarcController *m_controller;
    QList<QPointer<InputDevice>> m_devices;
    QStringList m_deviceNames;
    ButtonMappingSet m_set;
    QList<ButtonCode> m_captured;
    QSet<ButtonCode> m_held;
    int m_editingIndex = -1;
    bool m_captureArmed = false;
    bool m_needsBaseline = true;
    bool m_crsfUnits = false;
    int m_baseMinimumHeight = 0; // the chrome's minimum; 0 until it is applied
    QTimer *m_pollTimer = nullptr;

    QLabel *m_captureLabel = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QComboBox *m_channelBox = nullptr;
    QComboBox *m_behaviourBox = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QComboBox *m_unitBox = nullptr;
    QLabel *m_valueLabel = nullptr;
    QSpinBox *m_valueSpin = nullptr;
    QLabel *m_speedLabel = nullptr;
    QSpinBox *m_speedSpin = nullptr;
    QLabel *m_lowestLabel = nullptr;
    QSpinBox *m_lowestSpin = nullptr;
    QLabel *m_highestLabel = nullptr;
    QSpinBox *m_highestSpin = nullptr;
    QLabel *m_startLabel = nullptr;
    QSpinBox *m_startSpin = nullptr;
    QCheckBox *m_pitLimiterCheck = nullptr;
    QPushButton *m_addButton = nullptr;
    QListWidget *m_mappingList = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_clearAllButton = nullptr;
};

} // namespace velarc
