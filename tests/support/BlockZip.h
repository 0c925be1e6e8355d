#pragma once

#include <QByteArray>
#include <QString>

// Writes a one-entry ZIP archive whose data is a chain of deflate blocks with a block index in the
// central directory, as the application server writes it, or with one of the faults a forged or broken
// archive may carry.
class BlockZip
{
public:
    enum class Fault {
        None,
        PrimedBlocks,    // each block refers back into the one before, as one stream may
        ShiftedBoundary, // the index moves a byte from the first block to the second
        NoFinalBlock,    // the last block does not end the stream
        FinalBlockFirst, // the first block ends the stream
        UnevenBlocks,    // the first block holds more content than the index says
        SizesDisagree,   // the blocks add up to more than the entry's data
        MalformedIndex,  // the block count disagrees with the field's length
        WrongCrc,        // local header and directory carry a CRC-32 the content does not have
        TrailingByte,    // the last block holds a byte after the end of the stream
    };

    // Empty on success, else why the archive could not be written. A readMe not empty goes after the
    // register as a stored entry "leia-me.txt".
    static QString write(const QString &path, const QByteArray &name, const QByteArray &content,
                         qsizetype blockSize, Fault fault = Fault::None, const QByteArray &readMe = {});
};
