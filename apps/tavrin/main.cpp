#include "tavrin/shell/startup_flow.h"
#include "tavrin/widgets/guard_ui.h"

using namespace tavrin;

int main(int argc, char* argv[]) {
    // 1. The toolkit first, so platform services can be used before the window exists.
    TavrinApplication app(argc, argv);
    return runApplication();
}
