// Filter instances.
#pragma once

#include <atomic>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/ks.h"
#include "platform/ks/src/bag.h"
#include "platform/ks/src/object.h"

namespace plat::ks::rt {

class Factory;
class Pin;

class Filter final : public Object {
  public:
    explicit Filter(Factory* factory);
    ~Filter() override;

    static Filter* Of(const KSFILTER* filter) {
        return ExpectAs<Filter>(filter, Kind::Filter, "not a KSFILTER of this runtime");
    }

    const KSFILTER_DESCRIPTOR* Descriptor() const { return ks.Descriptor; }
    ULONG PinCount() const { return ks.Descriptor->PinDescriptorsCount; }
    const KSPIN_DESCRIPTOR_EX* PinDescriptor(ULONG id) const {
        return KsFilterPinDescriptor(ks.Descriptor, id);
    }
    // Current instances of a pin factory.
    ULONG PinInstances(ULONG id);

    void AcquireControl();
    void ReleaseControl();

    KSFILTER ks{};
    Bag bag;
    Factory* factory;                     // referenced
    std::vector<std::vector<Pin*>> pins;  // by pin factory; TreeLock
    bool closing = false;                 // no new pins (control mutex)

  protected:
    void OnLastUnref() override;

  private:
    friend NTSTATUS OpenFilter(Factory* factory, KSCALLER caller, Filter** filter);
    bool created_ = false;
    KSCALLER caller_ = KSCALLER_USER;  // the opener; its close carries the same identity
    KMUTEX control_;
};

// Opens a filter through the factory's create item (the Create dispatch builds its context).
NTSTATUS OpenFilter(Factory* factory, KSCALLER caller, Filter** filter);

// Holds a filter's control mutex for a scope.
class FilterControl {
  public:
    explicit FilterControl(Filter* filter) : filter_(filter) { filter_->AcquireControl(); }
    ~FilterControl() { filter_->ReleaseControl(); }
    FilterControl(const FilterControl&) = delete;
    FilterControl& operator=(const FilterControl&) = delete;

  private:
    Filter* filter_;
};

}  // namespace plat::ks::rt
