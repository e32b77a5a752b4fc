#pragma once
// A container of objects found by a text key, built as a fixed-depth hash
// trie: four levels of 256-way hash nodes, then list nodes holding the items
// in insertion order. Items with equal keys are all kept. Nodes are made when
// an item first needs them and stay until Clear. Owning containers delete
// their items on Remove, Clear and destruction.
// One thread at a time.

#include "Zel.Containers.Base.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TBaseNode
{
public:
    virtual ~TBaseNode() = default;
    virtual TIndexableObject* GetFirst(const QString& Key) const = 0;
    virtual TIndexableObject* GetNext(const QString& Key, const TIndexableObject* Item) const = 0;
    virtual void Add(TIndexableObject* Item, const QString& Key) = 0;
    virtual bool Remove(TIndexableObject* Item, const QString& Key) = 0;
    virtual void Clear() = 0;
    virtual void ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const = 0;
};

class TListNode : public TBaseNode
{
public:
    explicit TListNode(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
    ~TListNode() override { Clear(); }

    TIndexableObject* GetFirst(const QString& Key) const override;
    TIndexableObject* GetNext(const QString& Key, const TIndexableObject* Item) const override;
    void Add(TIndexableObject* Item, const QString& Key) override;
    bool Remove(TIndexableObject* Item, const QString& Key) override;
    void Clear() override;
    void ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const override;

private:
    std::vector<TIndexableObject*> FList;
    bool FOwnsObjects;
};

class THashNode : public TBaseNode
{
public:
    THashNode(int level, bool ownsObjects) : FOwnsObjects(ownsObjects), FLevel(level) {}

    // The slot of a key at a level (0 to 3): a 16-bit value rotated left by
    // 2 * (level + 1) bits and combined with each UTF-16 code unit by
    // exclusive or; its low 8 bits.
    static int Slot(const QString& key, int level);

    TIndexableObject* GetFirst(const QString& Key) const override;
    TIndexableObject* GetNext(const QString& Key, const TIndexableObject* Item) const override;
    void Add(TIndexableObject* Item, const QString& Key) override;
    bool Remove(TIndexableObject* Item, const QString& Key) override;
    void Clear() override;
    void ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const override;

    // Filled child slots (for tests of the lazy creation).
    int ChildCount() const;

private:
    std::array<std::unique_ptr<TBaseNode>, 256> FItemLists;
    bool FOwnsObjects;
    int FLevel;
};

class THashContainer : public TIndexedContainer
{
public:
    explicit THashContainer(bool ownsObjects = true);
    ~THashContainer() override;

    int GetCount() const override { return FCount; }
    void Add(TIndexableObject* Item) override;
    bool Remove(TIndexableObject* Item) override;
    void Clear() override;
    TIndexableObject* GetFirst(const QString& Key) const override;
    TIndexableObject* GetNext(const TIndexableObject* Item) const override;
    void ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const override;

    const THashNode& Root() const { return *FHashList; }

private:
    std::unique_ptr<THashNode> FHashList;
    int FCount = 0;
};
