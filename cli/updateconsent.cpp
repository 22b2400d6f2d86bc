/*
 * Turns a session's consent request into a yes or no. Reinstalls and downgrades are settled by the
 * command-line flags alone, while an ordinary update is put to the terminal. ask() hands
 * decide()'s answer to the callback at once. Every no leaves an Outcome, which the flow reads
 * afterwards to choose the exit code.
 */
#include "updateconsent.h"

#include "terminal.h"

UpdateConsent::UpdateConsent(const CliOptions &options, Terminal *terminal)
    : m_options(options)
    , m_terminal(terminal)
{
}

void UpdateConsent::ask(const Request &request, std::function<void(bool yes)> answer)
{
    answer(decide(request));
}

bool UpdateConsent::decide(const Request &request)
{
    switch (request.question) {
    case Question::Reinstall:
        if (m_options.allowReinstall)
            return true;
        m_terminal->print(
            tr("镜头已在运行版本 %1，未作改动（用 --allow-reinstall 重新写入）。").arg(request.lens.version));
        // LeftAlone rather than Refused, so the flow can end this no with a success exit code.
        m_outcome = Outcome::LeftAlone;
        return false;
    case Question::Downgrade:
        if (m_options.allowOlder)
            return true;
        // Decided, not asked (with or without --yes): say what and why.
        if (!request.comparable)
            m_terminal->printError(tr("已拒绝：%1 无法与镜头中的 %2 比较新旧；用 --allow-older 写入它。")
                                       .arg(request.offer.version, request.lens.version));
        else
            m_terminal->printError(tr("已拒绝：%1 比镜头中的 %2 旧；用 --allow-older 写入它。")
                                       .arg(request.offer.version, request.lens.version));
        m_outcome = Outcome::Refused;
        return false;
    case Question::Update:
        break;
    }
    // Without --yes and with no terminal on input, nobody can be asked, so an ordinary update goes
    // ahead.
    if (!m_options.assumeYes && !Terminal::inputIsTerminal())
        return true;
    if (m_terminal->ask(request.text, m_options.assumeYes, true))
        return true;
    // Reached only when the person answered no; this Outcome makes the flow print its extra line.
    m_outcome = Outcome::Declined;
    return false;
}
