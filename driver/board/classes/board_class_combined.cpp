/*
 * Presents several embedded receivers, and on some boards a line-audio section, as one input
 * object. It tracks which receiver serves the current video input and which serves the audio, and
 * sends calls to one of them, to the main receiver or to those in use. Events come back through
 * OnChildEvent, which passes on what concerns the current inputs and a few bits of the digital
 * port. The current selection and the audio copies sit behind one spin lock, held for copying and
 * comparing and released before a receiver is called or the channel notified. Derived classes
 * supply the receivers and the input lists.
 */
#include "driver/board/classes/board_class_combined.h"

#include <iterator>

namespace {

constexpr LineAudioWiring kComboLineAudio = {0, false, true};

constexpr InputSourceCode kSdiAnalogVideo[] = {kVideoSdi,       kVideoHdmi,   kVideoVga,
                                               kVideoComponent, kVideoSvideo, kVideoCvbs};
// The lists put the inputs that depend on the line-audio codec last, so a shorter count hides
// them: 3 leaves SDI, HDMI and VGA.
constexpr ULONG kSdiAnalogVideoWithoutLine = 3;
constexpr InputSourceCode kSdiAnalogAudio[] = {kAudioSdi, kAudioHdmi, kAudioLine};
constexpr ULONG kSdiAnalogAudioWithoutLine = 2;
constexpr InputSourceCode kDviComboVideo[] = {kVideoHdmi, kVideoVga};
constexpr InputSourceCode kHdmiComboVideo[] = {kVideoHdmi, kVideoComponent, kVideoSvideo,
                                               kVideoCvbs};
constexpr InputSourceCode kFrontEndLineAudio[] = {kAudioHdmi, kAudioLine};
constexpr InputSourceCode kSdiHdmiVideo[] = {kVideoSdi, kVideoHdmi};
constexpr InputSourceCode kSdiHdmiAudio[] = {kAudioSdi, kAudioHdmi};

// Bits of the digital input that matter whichever input is current.
constexpr ULONG64 kDigitalPortBits = StatusNotify::kLoopThroughHotPlug |
                                     StatusNotify::kLoopThroughEdid | StatusNotify::kAllInfoFrames;
// Audio bits are kept apart from the others because StoreAudio decides whether they are raised.
constexpr ULONG64 kAudioBits = StatusNotify::kAudioSignalStatus | StatusNotify::kAudioInputFormat;

}  // namespace

CombinedInputObject::CombinedInputObject() {
    KeInitializeSpinLock(&lock_);
}

NTSTATUS CombinedInputObject::InitializeCombined(InputHost* host, LONG maxInputWidth,
                                                 LONG maxInputHeight, const Parts& parts) {
    // Set before anything can fail, since Close walks these parts, and before the receivers start,
    // since OnChildEvent reads them.
    parts_ = parts;
    NTSTATUS status = InitializeBase(host, nullptr, maxInputWidth, maxInputHeight, 0);
    if (NT_SUCCESS(status))
        status = InitializeReceivers(maxInputWidth, maxInputHeight);
    if (!NT_SUCCESS(status)) {
        Close();
        return status;
    }
    // Must run before ChooseInputLists, where a class may ask whether the line-audio codec
    // acknowledged.
    if (parts_.line != nullptr)
        parts_.line->Start(host, kComboLineAudio);
    ChooseInputLists();

    // The first entry of each list is the start selection, so both lists need at least one entry.
    // The bits SwitchAudio returns are dropped: nothing is announced during the start.
    videoSource_ = videoInputs_[0];
    video_ = ReceiverForVideo(videoSource_);
    video_->SwitchVideo(videoSource_);
    SwitchAudio(audioInputs_[0]);
    return STATUS_SUCCESS;
}

void CombinedInputObject::SetInputLists(const InputSourceCode* video, ULONG videoCount,
                                        const InputSourceCode* audio, ULONG audioCount) {
    // Keeps the pointers and does not copy the entries, so the arrays must outlive the object;
    // those passed here are constants of static lifetime.
    videoInputs_ = video;
    videoCount_ = videoCount;
    audioInputs_ = audio;
    audioCount_ = audioCount;
}

void CombinedInputObject::Close() {
    InputObject::Close();
    // Closes in reverse order of the list, unused receivers included; with three entries the index
    // runs 2, 1, 0, and with none the loop does not run. After a failed start some of these
    // receivers may not have been initialised.
    for (ULONG i = parts_.allCount; i-- > 0;)
        parts_.all[i]->Close();
    if (parts_.line != nullptr)
        parts_.line->Stop();
}

ReceiverObject* CombinedInputObject::ReceiverForVideo(InputSourceCode code) const {
    // An SDI code falls back to the main receiver when the class has no SDI receiver, so the
    // result is never null once the parts are set.
    return InputTypeOf(code) == kInputTypeSdi && parts_.sdi != nullptr ? parts_.sdi : parts_.main;
}

ReceiverObject* CombinedInputObject::ReceiverForAudio(InputSourceCode code) const {
    // Null stands for the line-audio section, which is not a receiver; callers must test for it.
    if (code == kAudioLine)
        return nullptr;
    return code == kAudioSdi && parts_.sdi != nullptr ? parts_.sdi : parts_.main;
}

ReceiverObject* CombinedInputObject::VideoReceiver() {
    // The lock covers just the read of the pointer. Using the receiver after release is sound
    // because it is embedded in the object and lives as long as it does.
    SpinLockGuard guard(lock_);
    return video_;
}

template <class Action>
void CombinedInputObject::ForEachUsed(Action action) {
    // Skips an embedded receiver that is not in use: of the two SDI receivers of
    // SdiAnalogComboInput, the one chosen in Initialize is visited.
    if (parts_.sdi != nullptr)
        action(parts_.sdi);
    if (parts_.main != nullptr)
        action(parts_.main);
}

// Input selection.

const InputSourceCode* CombinedInputObject::GetVideoInputs(ULONG* count) {
    if (count != nullptr)
        *count = videoCount_;
    return videoInputs_;
}

const InputSourceCode* CombinedInputObject::GetAudioInputs(ULONG* count) {
    if (count != nullptr)
        *count = audioCount_;
    return audioInputs_;
}

void CombinedInputObject::SelectVideoInput(InputSourceCode code) {
    ReceiverObject* previous = nullptr;
    {
        SpinLockGuard guard(lock_);
        if (code == videoSource_)
            return;
        // Remembered before the switch, to compare the old receiver's records with the new one's
        // below.
        previous = video_;
    }
    if (!IsVideoInputSupported(code))
        return;
    ReceiverObject* next = ReceiverForVideo(code);
    // The receiver is switched before it is published, so a caller of VideoReceiver does not get
    // one still set to its old input.
    next->SwitchVideo(code);
    {
        SpinLockGuard guard(lock_);
        videoSource_ = code;
        video_ = next;
    }
    ULONG64 bits = StatusNotify::kVideoInputChanged;
    if (next != previous && previous != nullptr) {
        // The channel now sees the other receiver's records: report what differs.
        const ULONG tolerance = FrameDurationTolerance();
        InputSpecificStatus specific;
        VideoSignalStatus video;
        VideoInputFormat format;
        // Going from SDI to HDMI, for instance, these are the SDI receiver's records; a bit is
        // added where the HDMI receiver's differ. When the same receiver serves both inputs there
        // is nothing to compare.
        previous->GetInputSpecificStatus(&specific);
        previous->GetVideoSignalStatus(&video);
        previous->GetVideoInputFormat(&format);
        if (next->IsInputSpecificStatusChanged(specific, tolerance))
            bits |= StatusNotify::kInputSpecificStatus;
        if (next->IsVideoSignalStatusChanged(video, tolerance))
            bits |= StatusNotify::kVideoSignalStatus;
        if (next->IsVideoInputFormatChanged(format))
            bits |= StatusNotify::kVideoSignalStatus | StatusNotify::kVideoInputFormat;
    }
    // Linked audio follows the video input, and its bits join the others so that the channel gets
    // one notification for the whole change.
    if (linked_) {
        const InputSourceCode audio = LinkedAudioFor(code);
        if (audio != GetAudioInput() && IsAudioInputSupported(audio))
            bits |= SwitchAudio(audio);
    }
    Notify(bits);
}

InputSourceCode CombinedInputObject::GetVideoInput() {
    return VideoReceiver()->GetVideoInput();
}

void CombinedInputObject::SelectAudioInput(InputSourceCode code) {
    // While the link is on, the video input decides the audio, so a direct choice is ignored.
    if (linked_ || code == GetAudioInput() || !IsAudioInputSupported(code))
        return;
    Notify(SwitchAudio(code));
}

InputSourceCode CombinedInputObject::GetAudioInput() {
    SpinLockGuard guard(lock_);
    return audioSource_;
}

ULONG64 CombinedInputObject::SwitchAudio(InputSourceCode code) {
    ReceiverObject* receiver = ReceiverForAudio(code);
    // Starts from the line-input record, which stands when no receiver serves the code; otherwise
    // the receiver overwrites it. This happens before the lock is taken, so no receiver is called
    // with it held.
    AudioSignalStatus audio = LineInputAudioStatus();
    if (receiver != nullptr)
        receiver->GetAudioSignalStatus(&audio);
    {
        SpinLockGuard guard(lock_);
        audioSource_ = code;
        audio_ = receiver;
    }
    // Returns the bits instead of raising them, so the caller can merge them or, at the start,
    // drop them.
    return StatusNotify::kAudioInputChanged | StoreAudio(audio);
}

ULONG64 CombinedInputObject::StoreAudio(const AudioSignalStatus& audio) {
    const AudioInputFormat format = DeriveAudioInputFormat(audio);
    SpinLockGuard guard(lock_);
    // An unchanged status ends here with no bits, so repeated reports of the same audio stay
    // silent. The format is derived from the status and is compared after this test.
    if (!AudioSignalStatusDiffers(audioStatus_, audio))
        return 0;
    audioStatus_ = audio;
    ULONG64 bits = StatusNotify::kAudioSignalStatus;
    if (AudioInputFormatDiffers(audioFormat_, format)) {
        audioFormat_ = format;
        bits |= StatusNotify::kAudioInputFormat;
    }
    return bits;
}

InputSourceCode CombinedInputObject::LinkedAudioFor(InputSourceCode video) {
    switch (InputTypeOf(video)) {
        case kInputTypeHdmi:
            return kAudioHdmi;
        case kInputTypeSdi:
            return kAudioSdi;
        default:
            // Analog video carries no audio of its own, so it pairs with line audio where that is
            // listed and else with HDMI audio. Callers still check that the result is supported.
            return IsAudioInputSupported(kAudioLine) ? kAudioLine : kAudioHdmi;
    }
}

void CombinedInputObject::SetAVInputLink(bool link) {
    linked_ = link;
    // Turning the link on applies it to the current video input at once; turning it off leaves the
    // audio input as it is.
    if (link) {
        const InputSourceCode audio = LinkedAudioFor(GetVideoInput());
        if (audio != GetAudioInput() && IsAudioInputSupported(audio))
            Notify(SwitchAudio(audio));
    }
    ReapplySources();
}

void CombinedInputObject::ReapplySources() {
    VideoReceiver()->ReapplyVideo();
}

void CombinedInputObject::OnScanStart() {
    ReapplySources();
}

void CombinedInputObject::OnScanStop() {
    ReapplySources();
}

// Notifications of the receivers.

void CombinedInputObject::OnChildEvent(ULONG64 flags, InputObject* child) {
    ReceiverObject* video;
    ReceiverObject* audio;
    {
        // Both pointers are copied under one lock, so the filter below works on a matching pair
        // even if a selection runs at the same time.
        SpinLockGuard guard(lock_);
        video = video_;
        audio = audio_;
    }
    ULONG64 bits = 0;
    // The child's audio bits are not passed on as they are: its status goes through StoreAudio,
    // which raises bits for real changes of the stored copy. With line audio `audio` is null and
    // no receiver matches.
    if ((flags & kAudioBits) != 0 && child == audio) {
        AudioSignalStatus status;
        audio->GetAudioSignalStatus(&status);
        bits |= StoreAudio(status);
    }
    const ULONG64 rest = flags & ~kAudioBits;
    // The video receiver's other bits all pass. The main receiver, when it is not current, gets
    // through with loop-through and info-frame bits alone: during SDI input a hot plug is reported
    // but a video status change is not.
    if (child == video)
        bits |= rest;
    else if (child == parts_.main)
        bits |= rest & kDigitalPortBits;
    Notify(bits);
}

// Line audio.

void CombinedInputObject::SetAudioVolume(ULONG channel, LONG volume) {
    if (parts_.line != nullptr)
        parts_.line->SetVolume(channel, volume);
}

LONG CombinedInputObject::GetAudioVolume(ULONG channel) {
    // Reports 0 unless line audio is the current input, although SetAudioVolume passes a volume to
    // the section at other times too.
    if (parts_.line == nullptr || GetAudioInput() != kAudioLine)
        return 0;
    return parts_.line->Volume(channel);
}

// The digital input, whichever input is current.

void CombinedInputObject::SetEDID(const UCHAR* bytes, ULONG length) {
    // Each class here supplies a main receiver, so this group of calls needs no null test.
    parts_.main->SetEDID(bytes, length);
}
void CombinedInputObject::PresentSinkEdid(const UCHAR* bytes, ULONG length) {
    parts_.main->PresentSinkEdid(bytes, length);
}
void CombinedInputObject::SetHDCPEnable(bool enable) {
    parts_.main->SetHDCPEnable(enable);
}
ULONG CombinedInputObject::GetInfoFrameMask() {
    return parts_.main->GetInfoFrameMask();
}
bool CombinedInputObject::GetInfoFrame(ULONG kind, UCHAR (&packet)[kInfoFrameBytes]) {
    return parts_.main->GetInfoFrame(kind, packet);
}
bool CombinedInputObject::GetLoopThroughEdid(UCHAR* bytes, ULONG capacity, ULONG* length) {
    return parts_.main->GetLoopThroughEdid(bytes, capacity, length);
}
bool CombinedInputObject::IsLoopThroughConnected() {
    return parts_.main->IsLoopThroughConnected();
}

// The current video receiver.

USHORT CombinedInputObject::ReadCaption608() {
    return VideoReceiver()->ReadCaption608();
}
bool CombinedInputObject::ReadCaption708(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length) {
    return VideoReceiver()->ReadCaption708(packet, length);
}
void CombinedInputObject::StartAutoSamplingPhase() {
    VideoReceiver()->StartAutoSamplingPhase();
}
void CombinedInputObject::SetSamplingPhase(ULONG phase) {
    VideoReceiver()->SetSamplingPhase(phase);
}
ULONG CombinedInputObject::GetSamplingPhase() {
    return VideoReceiver()->GetSamplingPhase();
}
ULONG CombinedInputObject::GetTimingCandidates(TimingRecord* records, ULONG capacity) {
    return VideoReceiver()->GetTimingCandidates(records, capacity);
}
LONG CombinedInputObject::IsTimingCompatible(const TimingRecord& timing) {
    return VideoReceiver()->IsTimingCompatible(timing);
}
bool CombinedInputObject::SelectTiming(const TimingRecord& timing) {
    return VideoReceiver()->SelectTiming(timing);
}
bool CombinedInputObject::SetCustomTiming(const CustomTiming& custom) {
    return VideoReceiver()->SetCustomTiming(custom);
}
void CombinedInputObject::GetInputSpecificStatus(InputSpecificStatus* status) {
    VideoReceiver()->GetInputSpecificStatus(status);
}
void CombinedInputObject::GetVideoSignalStatus(VideoSignalStatus* status) {
    VideoReceiver()->GetVideoSignalStatus(status);
}
void CombinedInputObject::GetVideoInputFormat(VideoInputFormat* format) {
    VideoReceiver()->GetVideoInputFormat(format);
}

void CombinedInputObject::GetAudioSignalStatus(AudioSignalStatus* status) {
    if (status == nullptr)
        return;
    // Served from the stored copy, not from a receiver, because line audio has none to ask.
    SpinLockGuard guard(lock_);
    *status = audioStatus_;
}

void CombinedInputObject::GetAudioInputFormat(AudioInputFormat* format) {
    if (format == nullptr)
        return;
    SpinLockGuard guard(lock_);
    *format = audioFormat_;
}

// Every receiver in use.

void CombinedInputObject::AckInterrupt(ULONG eventType) {
    ForEachUsed([eventType](ReceiverObject* r) { r->AckInterrupt(eventType); });
}

void CombinedInputObject::OnInputInterrupt(ULONG eventType) {
    ForEachUsed([eventType](ReceiverObject* r) { r->OnInputInterrupt(eventType); });
}

void CombinedInputObject::UpdateStatus() {
    ForEachUsed([](ReceiverObject* r) { r->UpdateStatus(); });
}

bool CombinedInputObject::OnInputTimer(TimerEntry* timer) {
    if (InputObject::OnInputTimer(timer))
        return true;
    // Offers the timer to unused receivers as well, since they were initialised too, and stops at
    // the first that claims it.
    for (ULONG i = 0; i < parts_.allCount; ++i) {
        if (parts_.all[i]->OnInputTimer(timer))
            return true;
    }
    return false;
}

// The classes.

NTSTATUS SdiAnalogComboInput::Initialize(InputHost* host, LONG maxInputWidth, LONG maxInputHeight) {
    // The cast gives both branches one pointer type, as the two SDI classes differ. The unused
    // receiver still goes into `all`, so it is closed and offered timers.
    ReceiverObject* sdi = hasSdiSerialBus_ ? static_cast<ReceiverObject*>(&legacySdi_) : &sdi_;
    return InitializeCombined(host, maxInputWidth, maxInputHeight,
                              Parts{sdi, &analog_, &line_, {&sdi_, &legacySdi_, &analog_}, 3});
}

NTSTATUS SdiAnalogComboInput::InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) {
    // The mark has to be set before Initialize runs on that receiver. Both SDI receivers are
    // initialised in either case.
    if (hasSdiSerialBus_)
        sdi_.MarkAbsent();
    NTSTATUS status = sdi_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
    if (NT_SUCCESS(status))
        status = legacySdi_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
    if (NT_SUCCESS(status))
        status = analog_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
    return status;
}

void SdiAnalogComboInput::ChooseInputLists() {
    // With an acknowledging codec the full lists of 6 video and 3 audio inputs apply, otherwise
    // the first 3 and 2.
    const bool line = line_.Acknowledged();
    SetInputLists(
        kSdiAnalogVideo, line ? ULONG{std::size(kSdiAnalogVideo)} : kSdiAnalogVideoWithoutLine,
        kSdiAnalogAudio, line ? ULONG{std::size(kSdiAnalogAudio)} : kSdiAnalogAudioWithoutLine);
}

NTSTATUS FrontEndLineComboInput::Initialize(InputHost* host, LONG maxInputWidth,
                                            LONG maxInputHeight) {
    // With no SDI receiver, video and HDMI audio both go to the front end.
    return InitializeCombined(host, maxInputWidth, maxInputHeight,
                              Parts{nullptr, &analog_, &line_, {&analog_}, 1});
}

NTSTATUS FrontEndLineComboInput::InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) {
    return analog_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
}

void DviComboInput::ChooseInputLists() {
    SetInputLists(kDviComboVideo, std::size(kDviComboVideo), kFrontEndLineAudio,
                  std::size(kFrontEndLineAudio));
}

void HdmiComboInput::ChooseInputLists() {
    SetInputLists(kHdmiComboVideo, std::size(kHdmiComboVideo), kFrontEndLineAudio,
                  std::size(kFrontEndLineAudio));
}

NTSTATUS SdiHdmi4kPlusComboInput::Initialize(InputHost* host, LONG maxInputWidth,
                                             LONG maxInputHeight) {
    // No line-audio section: volume calls do nothing and read back 0.
    return InitializeCombined(host, maxInputWidth, maxInputHeight,
                              Parts{&sdi_, &hdmi_, nullptr, {&sdi_, &hdmi_}, 2});
}

NTSTATUS SdiHdmi4kPlusComboInput::InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) {
    NTSTATUS status = sdi_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
    if (NT_SUCCESS(status))
        status = hdmi_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
    return status;
}

void SdiHdmi4kPlusComboInput::ChooseInputLists() {
    SetInputLists(kSdiHdmiVideo, std::size(kSdiHdmiVideo), kSdiHdmiAudio, std::size(kSdiHdmiAudio));
}

NTSTATUS SdiHdmiPairInput::Initialize(InputHost* host, LONG maxInputWidth, LONG maxInputHeight) {
    return InitializeCombined(host, maxInputWidth, maxInputHeight,
                              Parts{&sdi_, &hdmi_, nullptr, {&sdi_, &hdmi_}, 2});
}

NTSTATUS SdiHdmiPairInput::InitializeReceivers(LONG maxInputWidth, LONG maxInputHeight) {
    NTSTATUS status = sdi_.Initialize(Host(), this, maxInputWidth, maxInputHeight);
    // The tuning flag goes to the HDMI receiver here, which is the one point where the two derived
    // classes differ.
    if (NT_SUCCESS(status))
        status = hdmi_.Initialize(Host(), this, maxInputWidth, maxInputHeight, highRateTuning_);
    return status;
}

void SdiHdmiPairInput::ChooseInputLists() {
    SetInputLists(kSdiHdmiVideo, std::size(kSdiHdmiVideo), kSdiHdmiAudio, std::size(kSdiHdmiAudio));
}
