/*
 * Keeps the process's one PrefStore in a function-local static, made by Init from the Preferences
 * folder's settings file and the build's key. Every other call forwards to it, and does nothing or
 * gives no value while none exists.
 */
#include "settings/Pref.h"

#include "BuildSettings.h"
#include "platform/FolderItem.h"
#include "settings/PrefStore.h"

#include <memory>

namespace {
const QString FileName = QStringLiteral("TrelVix Downloader.pref");

// The one store of the process; none until Init.
std::unique_ptr<PrefStore>& Store() {
    static std::unique_ptr<PrefStore> store;
    return store;
}
} // namespace

namespace Pref {
void Init() {
    auto& store = Store();
    // A second Init keeps the store and its cache as they are.
    if (store)
        return;
    const std::optional<FolderItem> file = SpecialFolder::Preferences().Child(FileName);
    // Without a child path the store gets an empty path, and PrefStore::Init then goes on without
    // a file.
    store = std::make_unique<PrefStore>(file ? file->NativePath() : QString(),
                                        QByteArray(BuildSettings::SettingsKey));
    store->Init();
}

std::optional<QString> Value(const QString& key) {
    const auto& store = Store();
    return store ? store->Value(key) : std::nullopt;
}

void SetValue(const QString& key, const QString& text) {
    if (const auto& store = Store())
        store->SetValue(key, text);
}

void SetValues(const QList<std::pair<QString, QString>>& pairs) {
    if (const auto& store = Store())
        store->SetValues(pairs);
}

void ReadTable() {
    if (const auto& store = Store())
        store->ReadTable();
}

void ResetForTesting() {
    Store().reset();
}
} // namespace Pref
