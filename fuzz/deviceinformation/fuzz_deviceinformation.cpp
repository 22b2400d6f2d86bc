// DeviceInformation.txt as a lens volume might hold it, parsed from memory
// by the same code the detection pass uses on the file's bytes.
//
// What it keeps must be trimmed text no longer than the file, without the
// zero byte that ends a line; the model code it leads to is empty or a
// catalogue code.
#include "fuzz/common/fuzzsupport.h"

#include "catalogue/lenscatalogue.h"
#include "udisk/udiskdevice.h"

#include <QSet>

#include <cstdint>

namespace {

QSet<QString> g_codes;

bool isTrimmed(const QString &text)
{
    return text == text.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    for (const LensModel &model : LensCatalogue::models())
        g_codes.insert(model.modelCode);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No more than a detection pass reads of a file.
    if (size > size_t(UdiskDevice::MaxInfoFileBytes))
        return 0;
    const QByteArray contents(reinterpret_cast<const char *>(data), int(size));
    QString name = QStringLiteral("unset");
    QString version = QStringLiteral("unset");
    UdiskDevice::parseLensInfo(contents, &name, &version);

    FUZZ_CHECK(isTrimmed(name) && isTrimmed(version), "the information is not trimmed");
    FUZZ_CHECK(name.size() <= int(size) && version.size() <= int(size), "more text than the file holds");
    FUZZ_CHECK(!name.contains(QChar(0)) && !version.contains(QChar(0)), "text past a line's zero byte");
    const QString code = LensCatalogue::modelCode(name);
    FUZZ_CHECK(code.isEmpty() || g_codes.contains(code), "a model code that is not in the catalogue");
    return 0;
}
