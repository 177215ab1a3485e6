//===- Orvo/Rtl/RtlResStr.cpp - Resource strings looked up by name ------------===//
#include "Orvo/Rtl/RtlResStr.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace Orvo {

namespace {

// Keeps one process-wide map from resource names to translated texts and consults it on each load,
// falling back to the default text in the resource record. Loads take the lock shared, so they can
// run side by side, while installing and removing take it exclusively. LoadResString copies the
// text while it still holds the lock, so a later change cannot disturb a text already handed out.
struct TTranslations {
    std::shared_mutex Lock;
    std::map<std::string, string, std::less<>> Texts;
};

TTranslations& Translations() {
    static TTranslations* T = new TTranslations; // used by units that stop late
    return *T;
}

} // namespace

string LoadResString(const TResourceString& AResource) {
    TTranslations& T = Translations();
    {
        std::shared_lock Guard(T.Lock);
        if (!T.Texts.empty()) {
            // The map's transparent std::less<> lets a view serve as the key, so no std::string is
            // built for the lookup.
            auto It = T.Texts.find(std::string_view(AResource.Name));
            if (It != T.Texts.end()) {
                return It->second;
            }
        }
    }
    return AResource.Default;
}

void SetResourceTranslation(std::string_view AName, string AText) {
    TTranslations& T = Translations();
    std::unique_lock Guard(T.Lock);
    T.Texts.insert_or_assign(std::string(AName), std::move(AText));
}

void RemoveResourceTranslation(std::string_view AName) {
    TTranslations& T = Translations();
    std::unique_lock Guard(T.Lock);
    auto It = T.Texts.find(AName);
    if (It != T.Texts.end()) {
        T.Texts.erase(It);
    }
}

void ClearResourceTranslations() {
    TTranslations& T = Translations();
    std::unique_lock Guard(T.Lock);
    T.Texts.clear();
}

} // namespace Orvo
