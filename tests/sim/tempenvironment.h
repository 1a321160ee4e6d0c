#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kivotest {

// Points the XDG folders and QSettings at a fresh temporary folder and sets
// the organisation and application names the program uses.
class TempEnvironment
{
public:
    TempEnvironment();
    ~TempEnvironment();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    // The profiles folder of the application-data location.
    QString profilesDir() const;

private:
    QTemporaryDir m_dir;
};

} // namespace kivotest
