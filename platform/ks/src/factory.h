// Filter factories: the create items through which clients open filters of one descriptor.
#pragma once

#include <string>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/src/bag.h"
#include "platform/ks/src/object.h"

namespace plat::ks::rt {

class Device;
class Filter;

class Factory final : public Object {
  public:
    Factory(Device* device, const KSFILTER_DESCRIPTOR* descriptor, std::u16string referenceString,
            ULONG createItemFlags, PFNKSFILTERFACTORYPOWER sleep, PFNKSFILTERFACTORYPOWER wake);

    static Factory* Of(const KSFILTERFACTORY* factory) {
        return ExpectAs<Factory>(factory, Kind::Factory, "not a KSFILTERFACTORY of this runtime");
    }

    // Registers and enables an interface per category; undoes its work on failure.
    NTSTATUS RegisterInterfaces();
    // Enables or disables every interface of the factory.
    void SetInterfacesState(bool enable);
    // Frees the create item: no more opens, interfaces disabled, the device drops its reference.
    void FreeCreateItem();

    KSFILTERFACTORY ks{};
    Bag bag;
    Device* device;  // outlives the factory: removal closes every filter first
    std::u16string referenceString;
    ULONG createItemFlags;
    PFNKSFILTERFACTORYPOWER sleep;
    PFNKSFILTERFACTORYPOWER wake;
    std::vector<std::u16string> links;
    bool active = true;            // TreeLock
    std::vector<Filter*> filters;  // open instances; TreeLock

  protected:
    void OnLastUnref() override;
};

// The factory whose create item carries the reference string (case-insensitive), with a
// reference; null when there is none.
Factory* FindCreateItem(Device* device, std::u16string_view referenceString);

}  // namespace plat::ks::rt
