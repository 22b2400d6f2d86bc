// The server's reply to the latest-version query, read by the client's own
// reader of a reply from memory, and its release notes turned into plain
// text as the window and lens-update show them.
//
// Input: a status byte (200, 404, 500 or 302 as HTTP status, or none), then
// the body.
//
// A reply is an offer only with a version; a server error under an HTTP
// error status says its status; nothing of a reply that is no offer is kept.
#include "fuzz/common/fuzzsupport.h"
#include "fuzz/common/guisupport.h"

#include "net/devicefirmwareprocess.h"

#include <QGuiApplication>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication<QGuiApplication>(argc, argv);
    fuzzsupport::warmUpTextDocument();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int statuses[] = { 200, 404, 500, 302, 0 };
    const int status = statuses[data[0] % 5];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const DeviceFirmwareProcess::QueryReply reply = DeviceFirmwareProcess::readQueryReply(status, body);
    FUZZ_CHECK(reply.outcome == DeviceFirmwareProcess::InfoReceived
            || reply.outcome == DeviceFirmwareProcess::ReplyParseError
            || reply.outcome == DeviceFirmwareProcess::ReplyRejected,
        "a reply read as a download's outcome");
    if (reply.outcome == DeviceFirmwareProcess::InfoReceived) {
        FUZZ_CHECK(!reply.version.isEmpty() && reply.version == reply.version.trimmed(),
            "an offer without a usable version");
        FUZZ_CHECK(reply.failure.isEmpty(), "an offer with a failure");
        DeviceFirmwareProcess::plainText(reply.content);
    } else {
        FUZZ_CHECK(reply.model.isEmpty() && reply.dat.isEmpty() && reply.content.isEmpty(),
            "a reply that is no offer kept its fields");
    }
    const bool serverError = status != 0 && (status < 200 || status > 299);
    if (serverError && reply.outcome != DeviceFirmwareProcess::InfoReceived && !reply.failure.isEmpty())
        FUZZ_CHECK(reply.failure.contains(QString::number(status)), "an HTTP error without its status");
    return 0;
}
