#pragma once

#include <array>
#include <cstdint>
#include <vector>

class Tklt47;

// The history block window of a recorder: loads blocks, walks their records
// and decodes each into 16 raw slots (one per mask bit).
//
// A block is used only when it is sure to be the recorder's own answer: when
// a read of it timed out before its repetition, or the one-register read that
// follows it met a foreign or damaged answer, an answer may have been taken
// out of turn, so the block is not used and the pass is to start again. A block that
// is not consistent in itself (records beyond the image, times going back,
// words after the records) is read again the same way; when it reads the
// same twice, the recorder holds it so: its whole records are used and the
// rest, from the damaged record on, is kept raw.
class Tklt47measBuff {
public:
    static constexpr std::uint16_t kFirstRegister = 4096;
    static constexpr std::uint16_t kHalfWords = 34;
    static constexpr int kImageWords = 68;
    static constexpr std::uint16_t kCommandRegister = 4352;
    static constexpr std::uint16_t kNextBlock = 0x4001;
    static constexpr std::uint16_t kNoFlags = 0xFFFF;
    // Read after each block: a short answer that no block answer can pass for.
    static constexpr std::uint16_t kSentinelRegister = 33;

    // Results of Next() besides 0, -1 and -2.
    static constexpr int kSuspect = -3; // the block may not be the recorder's answer
    static constexpr int kDamaged = -4; // the whole records before the damage are read

    struct RawSlot {
        std::int16_t value = 0;
        std::uint16_t flags = kNoFlags;
        std::uint32_t time = 0;
    };

    explicit Tklt47measBuff(Tklt47& owner) : m_owner(owner) {}

    std::array<std::uint16_t, 256> Block{};
    bool Loaded = false;
    std::uint16_t Count = 0xFFFF;
    std::uint16_t BlockStamp = 0xFFFF;
    // Offsets of the whole records at the start of the block.
    std::array<int, kImageWords> Offsets{};
    int Index = -1;
    std::uint32_t RecordTime = 0;
    int RecordLength = 0;
    int MaskPosition = 0;
    // Largest record time decoded since the driver was created.
    std::uint32_t MaxTime = 0;
    std::array<RawSlot, 16> Raw{};

    // Forgets the loaded block and the loss marks: a new pass begins. Record
    // times above `timeLimit` (and 0) are not believed.
    void StartPass(std::uint32_t timeLimit = 0xFFFFFFFF);
    // 0 = loaded, -1 = a transaction failed, kSuspect.
    int LoadBlock();
    int RequestNextBlock();
    // 0 = next record decoded, -1 = the pass has no further record,
    // -2 = a transaction failed, kSuspect = the block just read is not used
    // (nothing of it was handed out), kDamaged = the records before the
    // damaged one were handed out (DamagedOffset() tells where it starts);
    // the next call goes on with the next block.
    int Next();
    int LoadRecord();
    void DecodeRecord();

    std::uint16_t RecordMask() const { return Block[static_cast<std::size_t>(MaskPosition)]; }
    // Whole records at the start of the loaded block.
    int Usable() const { return m_usable; }
    // Since the pass started a block may have been skipped: a 0x4001 command
    // went unanswered or had to be repeated, or a block read failed after it.
    bool MayHaveLostBlock() const { return m_mayHaveLost; }
    // The loaded block is damaged from the record at word DamagedOffset() on.
    bool Damaged() const { return Loaded && m_damagedOffset >= 0; }
    int DamagedOffset() const { return m_damagedOffset; }
    // The image bytes from word `offset` to the end, in memory order.
    std::vector<std::uint8_t> ImageBytes(int offset, int words = kImageWords) const;
    // The record time stored at word `offset` of the image (0 when it lies
    // outside).
    std::uint32_t TimeAt(int offset) const;
    bool Believable(std::uint32_t time) const { return time != 0 && time <= m_timeLimit; }

private:
    void indexRecords();
    bool readImage(bool& suspect);

    Tklt47& m_owner;
    int m_usable = 0;
    int m_damagedOffset = -1;
    bool m_damageReported = false;
    bool m_mayHaveLost = false;
    std::uint32_t m_timeLimit = 0xFFFFFFFF;
    // The last inconsistent image read, to tell a recorder's damaged memory
    // (the same twice) from a transfer that went wrong.
    std::array<std::uint16_t, kImageWords> m_inconsistent{};
    bool m_haveInconsistent = false;
};
