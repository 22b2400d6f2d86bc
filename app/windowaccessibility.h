#pragma once

// What a screen reader is told of the window beyond the form's names: the
// frameless window is a frame (not a filler), and the language box, hidden
// and never filled, shows no list.
class WindowAccessibility
{
public:
    // Once per process; before the window's parts are first asked for.
    static void install();
};
