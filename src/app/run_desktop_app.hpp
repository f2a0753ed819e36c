#pragma once

namespace marqen {

// The program's entry: single-instance lock, shell assembly, context, run.
int run_desktop_app();

}  // namespace marqen
