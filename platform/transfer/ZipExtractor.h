#pragma once

#include "ExtractLimits.h"
#include "TransferControl.h"

#include <QString>

// Extracts a ZIP archive into a base directory, all or nothing: the entries are written into a fresh
// temporary folder inside the base directory and moved into place only when every one succeeded.
// Existing files of the same name are replaced and folders stored in the archive are recreated.
class ZipExtractor
{
public:
    void setArchive(const QString &archive) { m_archive = archive; }
    void setBaseDir(const QString &baseDir) { m_baseDir = baseDir; }
    void setLimits(const ExtractLimits &limits) { m_limits = limits; }
    // Progress counts the archive's bytes read; a cancel raises EOperationCancelled.
    void setControl(const TransferControl &control) { m_control = control; }

    // Raises Exception with the reason for the user; the base directory is then left as it was.
    void Extract();

private:
    QString m_archive;
    QString m_baseDir;
    ExtractLimits m_limits;
    TransferControl m_control;
};
