// The command line of lens-update, parsed from memory: the input is split
// at zero bytes into the arguments after the program name.
//
// An error always says why; a command line that runs holds only what its
// command may use, a SHA-256 only beside an image and as 64 lower-case hex
// digits, and waits of at most an hour.
#include "fuzz/common/fuzzsupport.h"

#include "cli/clioptions.h"
#include "cli/commandline.h"
#include "net/firmwarechecksum.h"

#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments { QStringLiteral("lens-update") };
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &argument : input.split('\0'))
        arguments.append(QString::fromUtf8(argument));
    // Twenty arguments are more than any real command line.
    if (arguments.size() > 21)
        return 0;

    CliOptions options;
    QString message;
    const CommandLine::Outcome outcome = CommandLine::parse(arguments, &options, &message);
    if (outcome == CommandLine::Outcome::Error) {
        FUZZ_CHECK(!message.isEmpty(), "an error without a message");
        return 0;
    }
    if (outcome != CommandLine::Outcome::Run && outcome != CommandLine::Outcome::History)
        return 0;
    const bool update
        = outcome == CommandLine::Outcome::Run && options.command == CliOptions::Command::Update;
    if (!update) {
        FUZZ_CHECK(!options.assumeYes && !options.allowReinstall && !options.allowOlder
                && options.firmwareFile.isEmpty() && options.firmwareVersion.isEmpty(),
            "an update's option accepted for another command");
    }
    if (!options.firmwareSha256.isEmpty()) {
        FUZZ_CHECK(!options.firmwareFile.isEmpty(), "a SHA-256 without an image");
        FUZZ_CHECK(FirmwareChecksum::isSha256Text(options.firmwareSha256)
                && options.firmwareSha256 == options.firmwareSha256.toLower(),
            "a SHA-256 kept that is not 64 lower-case hex digits");
    }
    if (!options.firmwareVersion.isEmpty())
        FUZZ_CHECK(!options.firmwareFile.isEmpty(), "an image's version without the image");
    FUZZ_CHECK(options.waitMs >= 0 && options.waitMs <= 3600 * 1000, "a lens wait beyond an hour");
    FUZZ_CHECK(options.restartTimeoutMs >= 0 && options.restartTimeoutMs <= 3600 * 1000,
        "a restart wait beyond an hour");
    return 0;
}
