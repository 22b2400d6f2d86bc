// The model name in a firmware image's header, read from memory by the
// same function the session and lens-update use on a downloaded or given
// image.
//
// Input: a nickname byte (0: the model code of the short field, 1: the
// same behind its prefix, otherwise an ordinary nickname), then the image.
//
// The name is "error -1" for an image of 64 bytes or less and otherwise
// text of at most the field's width, without zero characters; reading it
// leaves the image as it was.
#include "fuzz/common/fuzzsupport.h"

#include "catalogue/lenscatalogue.h"
#include "net/devicefirmwareprocess.h"

#include <cstdint>

namespace {

QStringList g_shortNicknames;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    g_shortNicknames = LensCatalogue::shortHeaderNicknames();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = data[0] % 3;
    const QString nickname
        = kind < g_shortNicknames.size() ? g_shortNicknames.at(kind) : QStringLiteral("85MM-FUZZ");
    const bool shortField = g_shortNicknames.contains(nickname);
    const QByteArray image(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QByteArray before = image;

    const QString name = DeviceFirmwareProcess::imageModelName(image, nickname);
    FUZZ_CHECK(image == before, "reading the name changed the image");
    if (image.size() <= 64) {
        FUZZ_CHECK(name == QLatin1String("error -1"), "a short image gave a name");
    } else {
        FUZZ_CHECK(name.size() <= (shortField ? 16 : 32), "the name is wider than its field");
        FUZZ_CHECK(!name.contains(QChar(0)), "the name holds a zero character");
    }
    return 0;
}
