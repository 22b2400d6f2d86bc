#include "updateconsent.h"

#include "terminal.h"

#include "protocol/versionhelper.h"

namespace {

// The window's own texts, with the window's translations.
QString windowText(const char *text)
{
    return QCoreApplication::translate("Widget", text);
}

} // namespace

UpdateConsent::Outcome UpdateConsent::decide(const CliOptions &options, Terminal *terminal,
    const LensRecord &lens, const OfferSource::Offer &offer, UpdateDecision::Verdict verdict)
{
    if (!offer.version.isEmpty())
        terminal->print(windowText("最新版本 ： ") + offer.version);
    if (!offer.releaseNotes.isEmpty())
        terminal->print(offer.releaseNotes);
    switch (verdict) {
    case UpdateDecision::AskRewrite:
        if (options.allowReinstall)
            return Outcome::Go;
        terminal->print(
            tr("镜头已在运行版本 %1，未作改动（用 --allow-reinstall 重新写入）。").arg(lens.version));
        return Outcome::LeftAlone;
    case UpdateDecision::AskDowngrade:
        if (options.allowOlder)
            return Outcome::Go;
        // Decided, not asked (with or without --yes): say what and why.
        if (VersionHelper().compareVersion(offer.version, lens.version) == -2) // not comparable
            terminal->printError(tr("已拒绝：%1 无法与镜头中的 %2 比较新旧；用 --allow-older 写入它。")
                                     .arg(offer.version, lens.version));
        else
            terminal->printError(tr("已拒绝：%1 比镜头中的 %2 旧；用 --allow-older 写入它。")
                                     .arg(offer.version, lens.version));
        return Outcome::Refused;
    case UpdateDecision::Refuse:
        return Outcome::Go; // the session refuses it, with its own sentence
    case UpdateDecision::Proceed:
        break;
    }
    if (!options.assumeYes && !Terminal::inputIsTerminal())
        return Outcome::Go;
    const QString target = offer.version.isEmpty() ? options.firmwareFile : offer.version;
    const bool yes
        = terminal->ask(tr("把镜头从 %1 更新到 %2？").arg(lens.version, target), options.assumeYes, true);
    return yes ? Outcome::Go : Outcome::Declined;
}
