// Quellin: the pool client. Takes no arguments.

#include "CMainFrame.h"
#include "shell/QuellinApp.h"

int main(int argc, char** argv) {
    quellin::CQuellinApp app(argc, argv);
    if (!app.ClaimSingleInstance()) {
        return 0; // the running copy has been brought to the front
    }
    quellin::CMainFrame frame;
    frame.show();
    return app.exec();
}
