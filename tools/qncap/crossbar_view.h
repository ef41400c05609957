// What a crossbar says of itself through the standard crossbar property set: its input and
// output pins with their connector types and mediums, and the input each output is routed from.
#pragma once

#include <string>
#include <vector>

#include "platform/ks/client/client.h"

namespace qncap {

struct CrossbarPin {
    bool output = false;
    ULONG index = 0;
    ULONG type = 0;    // the physical connector type
    std::string name;  // of the type; "automatic input scan" for input 0 of several
    KSPIN_MEDIUM medium{};
    ULONG routedFrom = 0;  // outputs: the input pin routed to it
};

// Every pin, inputs first. On a refused request, `*status` is its status, `*what` names it and
// the pins read so far come back.
std::vector<CrossbarPin> ReadCrossbar(const plat::ks::client::Client& client,
                                      plat::ks::client::Handle crossbar, NTSTATUS* status,
                                      std::string* what);

// One pin as `qncap list` shows it below the crossbar's pin factories (the medium ids are the
// device's instance number: the video filter's analog-video-in pin has the output's).
std::string CrossbarPinText(const CrossbarPin& pin);

}  // namespace qncap
