// Quellin: the pool client. See QuellinUsage() for its options.

#include "CMainFrame.h"
#include "QuellinOptions.h"
#include "shell/QuellinApp.h"

#include <QString>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    quellin::QuellinOptions opts;
    std::string error;
    if (!quellin::ParseQuellinArgs(&argc, argv, &opts, &error)) {
        std::fprintf(stderr, "quellin: %s\n\n%s", error.c_str(), quellin::QuellinUsage());
        return 2;
    }
    if (opts.Help) {
        std::fputs(quellin::QuellinUsage(), stdout);
        return 0;
    }
    if (opts.Version) {
        std::printf("quellin %s\n", quellin::QuellinVersion());
        return 0;
    }
    quellin::CQuellinApp app(argc, argv);
    if (!app.ClaimSingleInstance()) {
        return 0; // the running copy has been brought to the front
    }
    quellin::CMainFrame frame;
    frame.SetServerAddressOption(QString::fromStdString(opts.ServerAddress));
    frame.show();
    return app.exec();
}
