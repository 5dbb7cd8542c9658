// SPDX-License-Identifier: GPL-3.0-or-later

// Preloaded into a program under LeakSanitizer: dlclose() leaves every module loaded, so that a
// leak inside a library that a system library loaded and closed again (Mesa's driver, which EGL
// loads for Qt's Wayland plugin) is reported under the library's name, or not at all while the
// library's own data still points at the memory, instead of "in <unknown module>".
extern "C" int dlclose(void*)
{
    return 0;
}
