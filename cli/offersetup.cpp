/*
 * Builds the offer sources that the terminal's commands draw on. forUpdate either reads the
 * --firmware file through readImageFile and wraps its bytes in a FileOffer, or builds a
 * DeviceFirmwareProcess from serverEndpoints and puts a ServerOffers on top of it. noOffers
 * returns a source whose request and forget do nothing. Every object created here is parented to
 * the QObject the caller passes in.
 */
#include "offersetup.h"

#include "net/serveroffers.h"
#include "session/fileoffer.h"
#include "session/offersource.h"

#include "clioptions.h"
#include "exitcode.h"
#include "net/firmwarechecksum.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// The sentences `update` has always used, with their translations.
QString runnerText(const char *text)
{
    // The translation context is the string CommandRunner, not OfferSetup, so these texts resolve
    // to the entries already translated under that context.
    return QCoreApplication::translate("CommandRunner", text);
}

} // namespace

OfferSetup::ImageFile OfferSetup::readImageFile(const CliOptions &options)
{
    ImageFile result;
    QFile file(options.firmwareFile);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened ends with Failure. A file that was read but rejected ends
        // with Refused instead.
        result.error = runnerText("无法读取 %1：%2").arg(options.firmwareFile, file.errorString());
        result.exitCode = ExitCode::Failure;
        return result;
    }
    result.image = file.readAll();
    result.sha256 = FirmwareChecksum::sha256Hex(result.image);
    // An empty string from check means the image passed the --sha256 comparison. noSize stands in
    // the expected-size slot.
    result.error = FirmwareChecksum::check(
        result.image.size(), result.sha256, FirmwareChecksum::noSize, options.firmwareSha256);
    // This test runs only after the checksum passed, so a checksum error takes precedence over
    // this one. A 64-byte file is rejected here and a 65-byte file is accepted.
    if (result.error.isEmpty() && result.image.size() <= 64) // no room for the header's model name
        result.error = runnerText("%1 不是固件映像：文件是空的或太短。").arg(options.firmwareFile);
    if (!result.error.isEmpty())
        result.exitCode = ExitCode::Refused;
    return result;
}

DeviceFirmwareProcess::Endpoints OfferSetup::serverEndpoints(const CliOptions &options)
{
    // Starts from the built-in endpoints, so only the origin (and the probe interval below) differ
    // from them.
    DeviceFirmwareProcess::Endpoints endpoints = DeviceFirmwareProcess::builtInEndpoints();
    if (!options.serverOrigin.isEmpty())
        endpoints.origin = options.serverOrigin;
    endpoints.probeIntervalMs = 0;
    return endpoints;
}

namespace {

class NoOffers : public OfferSource
{
public:
    using OfferSource::OfferSource;
    void request(const LensRecord &) override { }
    void forget() override { }
};

} // namespace

OfferSource *OfferSetup::noOffers(QObject *parent)
{
    return new NoOffers(parent);
}

OfferSetup::UpdateOffers OfferSetup::forUpdate(const CliOptions &options, QObject *parent)
{
    UpdateOffers offers;
    if (!options.firmwareFile.isEmpty()) {
        const ImageFile file = readImageFile(options);
        if (!file.error.isEmpty()) {
            offers.error = file.error;
            offers.exitCode = file.exitCode;
            return offers;
        }
        offers.fileLine = runnerText("%1：%2 字节，SHA-256 %3")
                              .arg(options.firmwareFile, QString::number(file.image.size()), file.sha256);
        // On this path offers.client stays null, which tells the caller that no server is
        // involved.
        offers.source
            = new FileOffer(options.firmwareFile, file.image, options.firmwareVersion, file.sha256, parent);
        return offers;
    }
    DeviceFirmwareProcess::Endpoints endpoints = serverEndpoints(options);
    endpoints.fetchOnRequest = true;
    // The client is returned beside the ServerOffers built on it, so the caller can reach it
    // directly.
    offers.client = new DeviceFirmwareProcess(endpoints, parent);
    offers.source = new ServerOffers(offers.client, parent);
    return offers;
}
