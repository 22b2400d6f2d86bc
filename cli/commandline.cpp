/*
 * Turns the argument list into a CliOptions and a verdict (run, history, help, version or error).
 * Parser defines every option once, so parse() and helpText() describe the same set. parse() first
 * lets QCommandLineParser read the arguments, then maps the single positional word to a command
 * and copies each flag across. It then rejects bad combinations one at a time, stopping at the
 * first. Time values go through seconds(), which turns a number of seconds into whole
 * milliseconds.
 */
#include "commandline.h"

#include "net/firmwarechecksum.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>

namespace {

// Runs a string at run time through the "CommandLine" translation context; the QT_TRANSLATE_NOOP
// marks around each literal name that same context, and the lookup only finds a translation if the
// two agree.
QString text(const char *source)
{
    return QCoreApplication::translate("CommandLine", source);
}

// A fresh instance is built for each parse and each help text, so no parser state carries over
// from one call to the next.
struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help { { QStringLiteral("h"), QStringLiteral("help") },
        text(QT_TRANSLATE_NOOP("CommandLine", "显示本帮助并退出。")) };
    QCommandLineOption version { QStringLiteral("version"),
        text(QT_TRANSLATE_NOOP("CommandLine", "显示版本并退出。")) };
    QCommandLineOption verbose { { QStringLiteral("v"), QStringLiteral("verbose") },
        text(QT_TRANSLATE_NOOP("CommandLine", "打印各部分的调试输出（日志类别 lens.*）。")) };
    QCommandLineOption json { QStringLiteral("json"),
        text(
            QT_TRANSLATE_NOOP("CommandLine", "list、check、update 和 history：以 JSON 输出，供脚本使用。")) };
    QCommandLineOption exitStatus { QStringLiteral("exit-status"),
        text(QT_TRANSLATE_NOOP("CommandLine",
            "check：用退出码说明是否有更新：0 表示至少一个镜头有较新的固件，10 表示没有；"
            "出错时仍是出错的退出码。")) };
    QCommandLineOption yes { { QStringLiteral("y"), QStringLiteral("yes") },
        text(
            QT_TRANSLATE_NOOP("CommandLine", "update：对普通更新的确认回答“是”；它不允许重新写入或降级。")) };
    QCommandLineOption all { QStringLiteral("all"),
        text(QT_TRANSLATE_NOOP(
            "CommandLine", "update：逐个更新现在连接着的每个镜头，每个镜头单独检查；已是最新的不动。")) };
    QCommandLineOption allowReinstall { QStringLiteral("allow-reinstall"),
        text(QT_TRANSLATE_NOOP("CommandLine",
            "update：镜头已运行所提供的版本时仍重新写入。没有此选项时，不论 --yes，"
            "update 说明镜头已是最新并以 0 退出，不下载也不写入。")) };
    QCommandLineOption allowOlder { QStringLiteral("allow-older"),
        text(QT_TRANSLATE_NOOP("CommandLine",
            "update：允许写入比镜头当前固件旧的版本（降级，包括镜头当前版本的测试版）。"
            "没有此选项时，不论 --yes，降级被拒绝（退出码 5）。")) };
    QCommandLineOption firmware { QStringLiteral("firmware"),
        text(QT_TRANSLATE_NOOP("CommandLine", "update：写入此固件文件，而不从服务器下载。")),
        QStringLiteral("FILE") };
    QCommandLineOption firmwareVersion { QStringLiteral("firmware-version"),
        text(QT_TRANSLATE_NOOP(
            "CommandLine", "update：--firmware 文件的版本（用于版本比较和更新后的检查）。")),
        QStringLiteral("VERSION") };
    QCommandLineOption sha256 { QStringLiteral("sha256"),
        text(QT_TRANSLATE_NOOP(
            "CommandLine", "update：--firmware 文件应有的 SHA-256（64 个十六进制数字）；不符则不写入。")),
        QStringLiteral("HEX") };
    // The default "3" means value() always returns text for seconds() to read; 3 seconds becomes
    // 3000 ms, the same as CliOptions::waitMs starts with.
    QCommandLineOption wait { QStringLiteral("wait"),
        text(QT_TRANSLATE_NOOP("CommandLine", "等待镜头出现的最长秒数（默认 3）。")),
        QStringLiteral("SECONDS"), QStringLiteral("3") };
    // stallTimeoutMs has no option here, so it keeps the value CliOptions gives it.
    QCommandLineOption restartTimeout { QStringLiteral("restart-timeout"),
        text(QT_TRANSLATE_NOOP("CommandLine", "update：等待镜头重启后重新报告的最长秒数（默认 30）。")),
        QStringLiteral("SECONDS"), QStringLiteral("30") };
    // For test servers; not part of the documented interface.
    QCommandLineOption server { QStringLiteral("server"), QStringLiteral("Firmware server origin (testing)."),
        QStringLiteral("ORIGIN") };
    QCommandLineOption caFile { QStringLiteral("ca-file"),
        QStringLiteral("Extra CA certificate, PEM (testing)."), QStringLiteral("FILE") };
    QCommandLineOption volumesUnder { QStringLiteral("volumes-under"),
        QStringLiteral("Only volumes below this folder (testing)."), QStringLiteral("DIR") };

    Parser()
    {
        // A single dash followed by a word is read as a long option, so "-yes" means --yes and is
        // not split into -y -e -s; one-letter names such as -h, -v and -y still work.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // These options still parse; they only stay out of the help text.
        server.setFlags(QCommandLineOption::HiddenFromHelp);
        caFile.setFlags(QCommandLineOption::HiddenFromHelp);
        volumesUnder.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.setApplicationDescription(description());
        parser.addOptions({ help, version, verbose, json, exitStatus, yes, all, allowReinstall, allowOlder,
            firmware, firmwareVersion, sha256, wait, restartTimeout, server, caFile, volumesUnder });
        // The third argument is the syntax shown on the usage line; the second is the translated
        // description.
        parser.addPositionalArgument(QStringLiteral("command"),
            text(QT_TRANSLATE_NOOP("CommandLine", "list、check、update 或 history")),
            QStringLiteral("list|check|update|watch|history"));
    }

    static QString description()
    {
        return text(QT_TRANSLATE_NOOP("CommandLine",
            "从终端更新自动对焦镜头的固件（USB HID 或 U 盘模式）。\n"
            "\n"
            "命令：\n"
            "  list    列出找到的每个镜头：型号、型号代码、序列号、固件版本（U 盘模式还有卷）。\n"
            "  check   向固件服务器查询每个镜头的最新固件，显示当前版本、最新版本、"
            "所提供的版本较新、相同还是较旧，以及更新说明。\n"
            "          --json 的 comparison 为 newer、same、older 或 notComparable，"
            "updateAvailable 为 true 或 false。\n"
            "  update  更新唯一连接着的镜头：下载（或读取 --firmware "
            "文件）、检查、传输、等待重启并检查新版本。\n"
            "          镜头已运行所提供的版本时说明这一点并以 0 退出，不下载也不写入；"
            "重新写入需要 --allow-reinstall，降级需要 --allow-older。\n"
            "  history 列出以往的每次更新，最新的在前。"));
    }
};

// One hour, in seconds: the ceiling for --wait and --restart-timeout.
constexpr double kMaxSeconds = 3600;

// A finite number of seconds above 0 and at most an hour; "nan" and "inf"
// read as numbers, and would wait forever.
bool seconds(const QString &value, int *ms)
{
    // Surrounding blanks are dropped before reading. On any rejection *ms is left unchanged and
    // the caller reports the raw value.
    bool ok = false;
    const double s = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(s) || s <= 0 || s > kMaxSeconds)
        return false;
    *ms = qMax(1, int(std::ceil(s * 1000)));
    return true;
}

QString badSeconds(const QString &option, const QString &value)
{
    // %2 is the limit written by QString::number, so the message shows "3600".
    return text(QT_TRANSLATE_NOOP("CommandLine", "%1 需要大于 0、至多 %2 的秒数，而不是“%3”。"))
        .arg(option, QString::number(kMaxSeconds), value);
}

} // namespace

CommandLine::Outcome CommandLine::parse(const QStringList &arguments, CliOptions *options, QString *message)
{
    Parser p;
    // A failure here comes from an unknown option or a missing option value; the parser's own
    // error text is passed on.
    if (!p.parser.parse(arguments)) {
        *message = p.parser.errorText();
        return Outcome::Error;
    }
    // Help and version are checked before the command, so "--help" alone, with no command, still
    // succeeds.
    if (p.parser.isSet(p.help))
        return Outcome::Help;
    if (p.parser.isSet(p.version))
        return Outcome::Version;

    const QStringList positional = p.parser.positionalArguments();
    // Exactly one command word: none or several is a usage error, with a different message for
    // each.
    if (positional.size() != 1) {
        *message = positional.isEmpty()
            ? text(QT_TRANSLATE_NOOP("CommandLine", "缺少命令（list、check、update 或 history）。"))
            : text(QT_TRANSLATE_NOOP("CommandLine", "只能给出一个命令。"));
        return Outcome::Error;
    }
    const QString command = positional.first();
    // history has no Command value, so options->command keeps whatever it held before, and this
    // flag carries the choice instead.
    bool history = false;
    if (command == QLatin1String("list")) {
        options->command = CliOptions::Command::List;
    } else if (command == QLatin1String("check")) {
        options->command = CliOptions::Command::Check;
    } else if (command == QLatin1String("update")) {
        options->command = CliOptions::Command::Update;
    } else if (command == QLatin1String("watch")) {
        options->command = CliOptions::Command::Watch;
    } else if (command == QLatin1String("history")) {
        // Reads a file; no lens, no server.
        history = true;
    } else {
        *message = text(QT_TRANSLATE_NOOP("CommandLine", "未知命令：%1")).arg(command);
        return Outcome::Error;
    }

    options->verbose = p.parser.isSet(p.verbose);
    options->json = p.parser.isSet(p.json);
    options->exitStatus = p.parser.isSet(p.exitStatus);
    // Set only from --yes here; the bench runner forces it on for watch by itself.
    options->assumeYes = p.parser.isSet(p.yes);
    options->allowReinstall = p.parser.isSet(p.allowReinstall);
    options->allowOlder = p.parser.isSet(p.allowOlder);
    options->firmwareFile = p.parser.value(p.firmware);
    options->firmwareVersion = p.parser.value(p.firmwareVersion);
    // Lowered before it is stored and checked, so upper-case hex is accepted and CliOptions holds
    // the lower-case form.
    options->firmwareSha256 = p.parser.value(p.sha256).toLower();
    options->serverOrigin = p.parser.value(p.server);
    options->caFile = p.parser.value(p.caFile);
    options->volumesUnder = p.parser.value(p.volumesUnder);

    options->all = p.parser.isSet(p.all);
    // watch counts as an update for the checks below, so it takes --yes, --firmware and the allow
    // options.
    const bool update
        = options->command == CliOptions::Command::Update || options->command == CliOptions::Command::Watch;
    // --all goes with update alone; "watch --all" is rejected here.
    if (options->all && options->command != CliOptions::Command::Update) {
        *message = text(QT_TRANSLATE_NOOP("CommandLine", "--all 只用于 update。"));
        return Outcome::Error;
    }
    // --firmware and --firmware-version are tested with isSet rather than by their text, so an
    // empty "--firmware=" outside update is still rejected.
    if (!update
        && (options->assumeYes || options->allowReinstall || options->allowOlder || p.parser.isSet(p.firmware)
            || p.parser.isSet(p.firmwareVersion))) {
        *message = text(QT_TRANSLATE_NOOP("CommandLine",
            "--yes、--allow-reinstall、--allow-older、--firmware 和 --firmware-version 只用于 update。"));
        return Outcome::Error;
    }
    // The history flag is tested as well because options->command is never assigned for history
    // and may hold any earlier value.
    if (options->exitStatus && (history || options->command != CliOptions::Command::Check)) {
        *message = text(QT_TRANSLATE_NOOP("CommandLine", "--exit-status 只用于 check。"));
        return Outcome::Error;
    }
    // An empty --firmware= means the server's image, which neither says nor
    // may be held to what these two claim.
    if (p.parser.isSet(p.firmwareVersion) && options->firmwareFile.isEmpty()) {
        *message = text(QT_TRANSLATE_NOOP("CommandLine", "--firmware-version 需要同时给出 --firmware。"));
        return Outcome::Error;
    }
    // Checked before the hex test, so a stray --sha256 without a file is reported as that, not as
    // bad hex.
    if (p.parser.isSet(p.sha256) && options->firmwareFile.isEmpty()) {
        *message = text(QT_TRANSLATE_NOOP("CommandLine", "--sha256 需要同时给出 --firmware。"));
        return Outcome::Error;
    }
    if (p.parser.isSet(p.sha256) && !FirmwareChecksum::isSha256Text(options->firmwareSha256)) {
        *message = text(QT_TRANSLATE_NOOP("CommandLine", "--sha256 需要 64 个十六进制数字。"));
        return Outcome::Error;
    }
    // Both time options are read for every command; their defaults always pass, so only a value
    // the user gave can fail here.
    if (!seconds(p.parser.value(p.wait), &options->waitMs)) {
        *message = badSeconds(QStringLiteral("--wait"), p.parser.value(p.wait));
        return Outcome::Error;
    }
    if (!seconds(p.parser.value(p.restartTimeout), &options->restartTimeoutMs)) {
        *message = badSeconds(QStringLiteral("--restart-timeout"), p.parser.value(p.restartTimeout));
        return Outcome::Error;
    }
    // Every check passed: history is reported apart from the commands that go to a lens.
    return history ? Outcome::History : Outcome::Run;
}

// Builds the parser's own help, then adds the bench commands and the exit-code table, which
// QCommandLineParser cannot describe.
QString CommandLine::helpText()
{
    Parser p;
    QString help = p.parser.helpText();
    // The service bench, said apart from the one-lens commands.
    help += QLatin1Char('\n')
        + text(QT_TRANSLATE_NOOP("CommandLine",
            "多个镜头（维修台）：\n"
            "  update --all  逐个更新现在连接着的每个镜头，每个镜头单独检查；已是最新的不动。"
            "每个镜头结束时一行结果（--json：每行一个 JSON 对象），最后是汇总。\n"
            "  watch   一直运行：插上的每个镜头都像 update --yes 一样被识别、更新并报告，然后等待下一个；"
            "Ctrl-C 或 SIGTERM 在当前镜头处理完后结束并给出汇总。\n"
            "  只有没有镜头失败、每次更新都得到确认时，退出码才是 0（否则为 1）。"))
        + QLatin1Char('\n');
    // Each exit code is its own translated line, with the number outside the translated text so it
    // stays the same in every language.
    help += QLatin1Char('\n') + text(QT_TRANSLATE_NOOP("CommandLine", "退出码：")) + QLatin1Char('\n');
    help += QStringLiteral("  0  ") + text(QT_TRANSLATE_NOOP("CommandLine", "成功（或无事可做）"))
        + QLatin1Char('\n');
    help += QStringLiteral("  1  ")
        + text(QT_TRANSLATE_NOOP("CommandLine", "失败（包括 Ctrl-C 中断和写不进标准输出）"))
        + QLatin1Char('\n');
    help += QStringLiteral("  2  ") + text(QT_TRANSLATE_NOOP("CommandLine", "用法错误")) + QLatin1Char('\n');
    help += QStringLiteral("  3  ") + text(QT_TRANSLATE_NOOP("CommandLine", "没有镜头")) + QLatin1Char('\n');
    help += QStringLiteral("  4  ")
        + text(QT_TRANSLATE_NOOP("CommandLine", "无法连接固件服务器，或服务器的回复不可用"))
        + QLatin1Char('\n');
    help += QStringLiteral("  5  ")
        + text(QT_TRANSLATE_NOOP("CommandLine",
            "被检查拒绝（固件不属于该镜头或对 HID 太大、降级或无法比较的版本未给出 "
            "--allow-older、提问回答“否”、连接着多个镜头）"))
        + QLatin1Char('\n');
    help += QStringLiteral("  6  ")
        + text(QT_TRANSLATE_NOOP("CommandLine", "未确认：镜头收下了固件，但没有再出现并报告它的版本"))
        + QLatin1Char('\n');
    help += QStringLiteral("  10 ")
        + text(QT_TRANSLATE_NOOP("CommandLine", "check --exit-status：没有镜头有较新的固件"))
        + QLatin1Char('\n');
    help += QStringLiteral("  7  ") + text(QT_TRANSLATE_NOOP("CommandLine", "另一个更新程序正在更新这个镜头"))
        + QLatin1Char('\n');
    return help;
}

QString CommandLine::versionText()
{
    // Name and version come from QCoreApplication, so they must be set on the application before
    // this is called.
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}
