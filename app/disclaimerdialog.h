#pragma once

#include <QDialog>

namespace velarc {

// The terms-of-use dialog in front of the driving pages. "I Agree" stores
// "disclaimer/accepted"; until then every gate shows the dialog again.
class DisclaimerDialog : public QDialog
{
    Q_OBJECT
public:
    static inline const QString SettingsKey = QStringLiteral("disclaimer/accepted");

    explicit DisclaimerDialog(QWidget *parent = nullptr);

    // True at once when accepted before; otherwise shows the dialog modally
    // and returns whether the user agreed.
    static bool ensureAccepted(QWidget *parent);
    // Only a stored bool true or the text "true" or "1" counts: a QVariant
    // turns any other non-empty text into true.
    static bool isAccepted();

private:
    void onAgree();
};

} // namespace velarc
