/*
 * Creates the help guide and the warning as children of the window and deletes both itself in the
 * destructor. keepFocus must run before slide or showWarning, because slide hands every animation
 * to the OverlayFocus that keepFocus builds and is null until then.
 */
#include "windowoverlays.h"

#include "overlayfocus.h"
#include "widgets/updateguidewidget.h"
#include "widgets/warningwidget.h"

WindowOverlays::WindowOverlays(QWidget *window)
    : m_guide(new UpdateGuideWidget(window))
    , m_warning(new WarningWidget(window))
{
}

WindowOverlays::~WindowOverlays()
{
    delete m_guide;
    delete m_warning;
}

void WindowOverlays::keepFocus(QWidget *area, std::function<void()> focusMainAction)
{
    m_focus = new OverlayFocus(area, { m_guide, m_warning }, std::move(focusMainAction));
}

QPropertyAnimation *WindowOverlays::slide(QWidget *overlay, bool slideIn)
{
    return m_focus->slide(overlay, slideIn);
}

void WindowOverlays::hide()
{
    m_guide->hide();
    m_warning->hide();
}

// The warning is made visible and given its text before it slides in, so it moves in already
// filled.
void WindowOverlays::showWarning(bool several)
{
    m_warning->show();
    if (several)
        m_warning->showMultipleDevices();
    else
        m_warning->showNoDevice();
    slide(m_warning, true);
}
