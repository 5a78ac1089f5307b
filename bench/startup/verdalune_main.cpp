// The workbench's own start-up, exactly as main() runs it.
#include "app/ui/application.h"

int main(int argc, char** argv) { return vd::run_application(argc, argv); }
