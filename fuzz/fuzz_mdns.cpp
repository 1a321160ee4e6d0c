// Feeds arbitrary datagrams to the mDNS query reader. It must never read past
// the datagram (the sanitizers watch the exact-size input buffer) and never
// count more answers than the datagram has room for questions.
#include "server/mdnsresponder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

using velarc::MdnsResponder;

namespace {

void check(QByteArrayView datagram, QByteArrayView name)
{
    const MdnsResponder::QueryMatch match = MdnsResponder::matchQuery(datagram, name);
    if (match.answerCount == 0)
        return;
    const qsizetype perQuestion = name.size() + 4;
    const int questions = (quint8(datagram[4]) << 8) | quint8(datagram[5]);
    if (datagram.size() < 12 || match.answerCount > questions
        || match.answerCount > (datagram.size() - 12) / perQuestion)
        std::abort();
    if (match.id != ((quint8(datagram[0]) << 8) | quint8(datagram[1])))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray name = MdnsResponder::encodeName("velarc.local");
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));

    // The datagram as it came.
    check(input, name);

    // The same bytes with our name spliced in after the header and at a chosen
    // offset, so the matching paths are reached as often as the skipping ones.
    if (size >= 2) {
        const qsizetype at = qsizetype(data[0]) % (input.size() + 1);
        QByteArray spliced = input.first(at).toByteArray() + name + input.sliced(at).toByteArray();
        // Exact-size heap copy, so an over-read is caught.
        const qsizetype n = spliced.size();
        char *exact = static_cast<char *>(std::malloc(size_t(n)));
        memcpy(exact, spliced.constData(), size_t(n));
        check(QByteArrayView(exact, n), name);
        std::free(exact);
    }

    // A name of the input's own making.
    if (size > 1) {
        const qsizetype split = qsizetype(data[size - 1]) % qsizetype(size);
        const QByteArray label = input.first(split).toByteArray();
        const QByteArray ownName = MdnsResponder::encodeName(label + ".local");
        if (!ownName.isEmpty())
            check(input.sliced(split), ownName);
    }
    return 0;
}
