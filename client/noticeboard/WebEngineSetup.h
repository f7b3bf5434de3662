#pragma once
// What a process that shows web pages must set before its QApplication exists: the client
// (for its in-process web view) and the noticeboard's helper both call it.

namespace quellin {

// Shared OpenGL contexts, which the web engine needs, and --no-sandbox for the browser
// engine when running as root (it refuses to start otherwise).
void PrepareWebEngine();

} // namespace quellin
