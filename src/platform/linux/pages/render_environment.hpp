// How GTK and WebKitGTK are told to paint our pages: set before either reads its environment.
#pragma once

namespace corvane::linux_pages {

// The pages are painted by the CPU (the views also refuse hardware acceleration), so GTK and
// WebKit are told up front that they need neither GL, a DMA-BUF renderer nor a GPU device.
// Without that, each brings up a GL display in this process merely to look for a GPU — on a
// machine without one that is Mesa's software rasteriser and LLVM, about 50 MB and a few
// hundred milliseconds of start-up. A variable the user has set is left as it is. Call it
// first in main, before any thread starts: the environment is not safe to change afterwards.
void prefer_cpu_page_rendering();

}  // namespace corvane::linux_pages
