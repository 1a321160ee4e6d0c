#pragma once

#include "firmware/receiverv4flasher.h"
#include "flasherrecorder.h"
#include "recordingreceiverv4flasher.h"
#include "simreceiverv4.h"

#include <QThread>

#include <functional>
#include <memory>

namespace kivotest {

// Short intervals for tests; the sim answers within a millisecond or two.
velarc::ReceiverV4Flasher::Timing fastFlasherTiming();

// The dialog's arrangement: a simulated receiver V4, the flasher on a worker
// thread reached by queued calls, and its signals recorded on this thread.
struct ReceiverV4Rig
{
    explicit ReceiverV4Rig(SimReceiverV4::Mode mode = SimReceiverV4::Mode::Bootloader);
    ~ReceiverV4Rig();

    void update(const velarc::ReceiverV4Flasher::Image &image);
    void readBoard(const QString &port);
    // Runs on the worker thread when the flasher asks for a power cycle.
    void onPowerCycle(std::function<void()> action);
    // The simulator's flash operations without the GET, GET_ID and
    // readout-check noise.
    QStringList programOps();

    template<typename F>
    auto boot(F &&f)
    {
        return sim.withBootloader(std::forward<F>(f));
    }

    SimReceiverV4 sim;
    QThread thread;
    RecordingReceiverV4Flasher *flasher = nullptr;
    std::unique_ptr<FlasherRecorder> rec;
};

extern const QString kReceiverV4WiringHint;

// A release pair run through loadImage; marker is the version the image
// itself reports once running (empty: none).
velarc::ReceiverV4Flasher::Image makeCheckedImage(int size, const QString &version, const QString &marker);
velarc::ReceiverV4Flasher::Image makeCheckedImage(int size, const QString &version);

// Erase page 0; then each page erased, written and read back, page 0 last; GO.
QStringList expectedFlashOps(const QByteArray &data);
QStringList expectedProgress(int pages);
// Text lines go out without parity, every bootloader byte with even parity.
QString parityViolation(const RecordingReceiverV4Flasher &f);
bool portClosedAtEnd(const RecordingReceiverV4Flasher &f);
int countMatching(const QStringList &lines, const QString &pattern);

} // namespace kivotest
