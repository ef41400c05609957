// The commands of qncap.
#pragma once

namespace qncap {

// Exercises the platform layer on the real clock and reports what each part did.
int RunPlatformDemo(int argc, char** argv);
// Lists the simulated board models.
int RunListBoards(int argc, char** argv);
// Plugs in a simulated board and reads its identity through its register windows.
int RunBringUp(int argc, char** argv);
// Lists the filters and pins each channel of a board publishes.
int RunList(int argc, char** argv);
// Lists the formats, sizes and frame rates the video pins offer.
int RunFormats(int argc, char** argv);
// Captures from a channel into files.
int RunCapture(int argc, char** argv);
// Captures a channel's audio into a WAV file.
int RunAudio(int argc, char** argv);
// The controls of a channel through the control protocol (control_commands.cpp).
int RunInfo(int argc, char** argv);
int RunStatus(int argc, char** argv);
int RunInputs(int argc, char** argv);
int RunSelectInput(int argc, char** argv);
int RunScan(int argc, char** argv);
int RunAvLink(int argc, char** argv);
int RunHdcp(int argc, char** argv);
int RunInfoFrame(int argc, char** argv);
int RunInputOverride(int argc, char** argv);
int RunProcessing(int argc, char** argv);
int RunOsd(int argc, char** argv);
int RunTiming(int argc, char** argv);
int RunExpert(int argc, char** argv);
// The EDID of a channel's HDMI input: show, save, load, reset (edid_command.cpp).
int RunEdid(int argc, char** argv);
// The picture controls of a channel's video filter (procamp_command.cpp).
int RunProcAmp(int argc, char** argv);
// A channel's crossbar: its pins, mediums and route (crossbar_command.cpp).
int RunCrossbar(int argc, char** argv);
// Lists what can be simulated at a board's inputs, with examples.
int RunSources(int argc, char** argv);

}  // namespace qncap
