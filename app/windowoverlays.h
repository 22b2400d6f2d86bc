#pragma once

#include <functional>

class OverlayFocus;
class QPropertyAnimation;
class QWidget;
class UpdateGuideWidget;
class WarningWidget;

// The help guide and the warning over the window's central area: hidden
// until they slide in from above it, and deleted before the window's form.
class WindowOverlays
{
public:
    // Both are children of `window`, above what it holds so far.
    explicit WindowOverlays(QWidget *window);
    ~WindowOverlays();

    WindowOverlays(const WindowOverlays &) = delete;
    WindowOverlays &operator=(const WindowOverlays &) = delete;

    UpdateGuideWidget *guide() const { return m_guide; }
    WarningWidget *warning() const { return m_warning; }

    // While one is over `area`, nothing beneath takes focus or input;
    // focusMainAction gives the focus back to the pages' main button.
    void keepFocus(QWidget *area, std::function<void()> focusMainAction);
    QPropertyAnimation *slide(QWidget *overlay, bool slideIn);
    // Both gone at once, without sliding.
    void hide();
    // Slides the warning in: several lenses, or none.
    void showWarning(bool several);

private:
    UpdateGuideWidget *m_guide;
    WarningWidget *m_warning;
    OverlayFocus *m_focus = nullptr;
};
