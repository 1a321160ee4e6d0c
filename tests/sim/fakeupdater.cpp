/*
 * Plays the updater through files in a temporary folder. The constructor writes the shell script,
 * and each setting becomes a small file beside it, named after the command word, which the script
 * finds through its own path. The script looks at these files on every run, so answers and sleeps
 * can change between runs. calls() reads back the log that the script appends to.
 */
#include "fakeupdater.h"

#include <QDir>
#include <QFile>

namespace kivotest {

namespace {

// $1 is the command word. The script never runs what it is given.
const char *const Script = R"SH(d=$(dirname "$0")
c=$1
case "$c" in *[!a-z]*|'') exit 3 ;; esac
echo "$c" >> "$d/calls.log"
if [ -f "$d/$c.sleep" ]; then
  if [ ! -f "$d/$c.out" ]; then exec sleep "$(cat "$d/$c.sleep")"; fi
  sleep "$(cat "$d/$c.sleep")"
fi
if [ -f "$d/$c.out" ]; then cat "$d/$c.out"; fi
)SH";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

FakeUpdater::FakeUpdater()
{
    // The file gets no execute permission; it is meant to be passed to program() as an argument.
    writeFile(script(), Script);
}

QString FakeUpdater::script() const
{
    return m_dir.filePath(QStringLiteral("updater.sh"));
}

void FakeUpdater::setAnswer(const QString &command, const QByteArray &output)
{
    // An empty output still creates the file, so the script then sleeps in a child process instead
    // of replacing itself with sleep.
    writeFile(m_dir.filePath(command + QStringLiteral(".out")), output);
}

void FakeUpdater::setSleep(const QString &command, double seconds)
{
    writeFile(m_dir.filePath(command + QStringLiteral(".sleep")), QByteArray::number(seconds));
}

void FakeUpdater::clear(const QString &command)
{
    QFile::remove(m_dir.filePath(command + QStringLiteral(".out")));
    QFile::remove(m_dir.filePath(command + QStringLiteral(".sleep")));
}

QStringList FakeUpdater::calls() const
{
    QFile f(m_dir.filePath(QStringLiteral("calls.log")));
    // The log appears with the first accepted command, so before that the list is empty.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace kivotest
