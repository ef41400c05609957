// IPageHost: what a page needs from around its dialog: strings by id in the user's language,
// message boxes, file dialogs, window timers and notification events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Languages of the string tables (Windows language ids).
enum class Language : uint16_t { kEnglish = 1033, kSimplifiedChinese = 2052 };

// Event handles as they cross to the driver; 0 is never an event.
using EventHandle = uint64_t;

class IPageHost {
  public:
    virtual ~IPageHost() = default;

    virtual Language UserLanguage() const = 0;
    // The string `id` of the module's table in `language`; empty when absent.
    virtual std::u16string String(unsigned id, Language language) const = 0;

    enum class MessageKind { kInformation, kWarning, kError, kQuestion };
    enum class Answer { kOk, kCancel, kYes, kNo };
    virtual Answer MessageBox(std::u16string_view text, std::u16string_view caption,
                              MessageKind kind) = 0;
    // File dialogs: false when the user cancels. `filter` is the dialog's filter text.
    virtual bool OpenFileDialog(std::u16string_view filter, std::u16string* path) = 0;
    virtual bool SaveFileDialog(std::u16string_view filter, std::u16string* path) = 0;

    // Window timers of the page's dialog: ticks come to the page's OnTimer with `id`.
    virtual bool SetTimer(unsigned id, unsigned milliseconds) = 0;
    virtual void KillTimer(unsigned id) = 0;

    // Auto-reset events for driver notifications; 0 when one cannot be made.
    virtual EventHandle CreateEvent() = 0;
    // Whether the event is signalled, without waiting (an auto-reset event is reset by this).
    virtual bool TestEvent(EventHandle event) = 0;
    virtual void CloseEvent(EventHandle event) = 0;
};

}  // namespace ui
