// What the program's benchmarks share: record counts from the environment, a table window
// shown offscreen on a table, and the benchmark program's start under QApplication.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "table/table_window.h"

namespace voltari::app {

// The number in the environment variable `name`, else `fallback`.
inline int benchRecordCount(const char* name, int fallback) {
    const char* n = std::getenv(name);
    return n && *n ? std::atoi(n) : fallback;
}

// Opens `path` in `window`, sized as a user's window, shows it and lets it paint; false when
// the open failed.
inline bool openShownTable(TableWindow& window, const std::string& path) {
    window.resize(1000, 700);
    window.DbfPath = QString::fromStdString(path);
    if (!window.dataModuleIo(TableWindow::CmdOpen)) return false;
    window.show();
    window.repaint();
    QCoreApplication::processEvents();
    return true;
}

// main() of a benchmark program over windows: offscreen unless a platform is set.
inline int runWindowBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

}  // namespace voltari::app
