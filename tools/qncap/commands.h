// The commands of qncap.
#pragma once

namespace qncap {

// Exercises the platform layer on the real clock and reports what each part did.
int RunPlatformDemo(int argc, char** argv);

}  // namespace qncap
