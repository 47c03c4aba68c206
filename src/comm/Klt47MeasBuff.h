#pragma once

#include <array>
#include <cstdint>

class Tklt47;

// The history block window of a recorder: loads blocks, walks their records
// and decodes each into 16 raw slots (one per mask bit).
class Tklt47measBuff {
public:
    static constexpr std::uint16_t kFirstRegister = 4096;
    static constexpr std::uint16_t kHalfWords = 34;
    static constexpr int kImageWords = 68;
    static constexpr std::uint16_t kCommandRegister = 4352;
    static constexpr std::uint16_t kNextBlock = 0x4001;
    static constexpr std::uint16_t kNoFlags = 0xFFFF;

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
    // Offsets of the records that lie wholly inside the image.
    std::array<int, kImageWords> Offsets{};
    int Index = -1;
    std::uint32_t RecordTime = 0;
    int RecordLength = 0;
    int MaskPosition = 0;
    // Largest record time decoded since the driver was created.
    std::uint32_t MaxTime = 0;
    std::array<RawSlot, 16> Raw{};

    // Forgets the loaded block and the loss marks: a new pass begins.
    void StartPass();
    int LoadBlock();
    int RequestNextBlock();
    // 0 = next record decoded, -1 = the pass has no further record,
    // -2 = a transaction failed.
    int Next();
    int LoadRecord();
    void DecodeRecord();

    std::uint16_t RecordMask() const { return Block[static_cast<std::size_t>(MaskPosition)]; }
    // Records of the loaded block that can be read; fewer than Count when the
    // count or the masks would place records beyond the image.
    int Usable() const { return m_usable; }
    // Since the pass started a block may have been skipped: a 0x4001 command
    // went unanswered or had to be repeated, or a block read failed after it.
    bool MayHaveLostBlock() const { return m_mayHaveLost; }
    // The loaded block was damaged: its count or masks overran the image.
    bool Damaged() const { return Loaded && m_usable < Count; }

private:
    void indexRecords();

    Tklt47& m_owner;
    int m_usable = 0;
    bool m_mayHaveLost = false;
};
