#pragma once
// Every Xlib header the layer uses, in one place: Xlib defines `Status` as a
// macro, which would turn our own Status type into int after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>

#undef Status
