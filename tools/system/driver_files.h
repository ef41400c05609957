// The files installed with the driver, as its set-up would put them: the status pictures in
// <state directory>/SystemRoot/Lumenvector, where the driver's "\SystemRoot\Lumenvector\..."
// names lead.
#pragma once

#include <string>

namespace qn::system {

// Copies each file that is not there yet (a file already in place, perhaps replaced by the
// user, is kept). Returns an empty string, or what could not be installed.
std::string InstallDriverFiles();

}  // namespace qn::system
