// Stands in front of Qt's own header on the include path of core libraries.
#error "Qt Widgets is not available in a core library: move this code to a ui/ folder (vd_ui)."
