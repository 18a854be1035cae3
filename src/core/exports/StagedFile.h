#pragma once
#include <QString>

namespace zephra {

// A file written beside its target under a scratch name and renamed over the target only
// when it is complete, so that a failed or cancelled write leaves the old file as it was.
// Not committed means the scratch file is removed.
class StagedFile {
public:
    // `scratchSuffix` ends the scratch name (a library that insists on ".dbf" gets it).
    explicit StagedFile(const QString& target, const QString& scratchSuffix = QString());
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const QString& target() const { return m_target; }
    const QString& scratchPath() const { return m_scratch; }
    // Flushes the scratch file to disk and renames it over the target; throws ExportError.
    void commit();
    // Removes the scratch file (the target is not touched).
    void discard();

    // Renames `from` over `to` in one step (the old `to` is replaced); throws ExportError.
    static void replace(const QString& from, const QString& to);

private:
    QString m_target;
    QString m_scratch;
    bool m_done = false;
};

} // namespace zephra
