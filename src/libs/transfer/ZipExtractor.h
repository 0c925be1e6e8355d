#pragma once

#include "ExtractLimits.h"
#include "TransferControl.h"

#include <QString>

class EarlyRegister;

// Extracts a ZIP archive into a base directory, all or nothing. The whole archive is planned first from
// its central directory (names, kinds, caps, what already stands in the base directory), then written
// into a fresh temporary folder inside the base directory, then moved into place one top-level entry at
// a time; a move that fails puts back what was moved. Nothing in the base directory is replaced except
// the register itself, and nothing lands in an existing folder.
class ZipExtractor
{
public:
    void setArchive(const QString &archive) { m_archive = archive; }
    void setBaseDir(const QString &baseDir) { m_baseDir = baseDir; }
    void setLimits(const ExtractLimits &limits) { m_limits = limits; }
    // The entry the archive must hold as a regular file at its top level; the one entry that may
    // replace a file of the same name. Empty: none required, none replaced.
    void setRegister(const QString &name) { m_register = name; }
    // Progress counts the archive's bytes read; a cancel raises EOperationCancelled before anything
    // has moved into the base directory.
    void setControl(const TransferControl &control) { m_control = control; }
    // The register as unpacked during the download (not owned): adopted when the archive confirms it,
    // discarded otherwise.
    void setEarly(EarlyRegister *early) { m_early = early; }

    // Raises Exception with the reason for the user; the base directory is then left as it was.
    void Extract();

private:
    QString m_archive;
    QString m_baseDir;
    QString m_register;
    ExtractLimits m_limits;
    TransferControl m_control;
    EarlyRegister *m_early = nullptr;
};
