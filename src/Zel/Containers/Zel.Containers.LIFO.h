#pragma once
// A last-in first-out stack of objects. An owning stack deletes the objects
// still on it when cleared or destroyed; Pop never deletes.
// One thread at a time.

template<class T>
class TLIFO
{
public:
    explicit TLIFO(bool ownsObjects = false) : FOwnsObjects(ownsObjects) {}
    ~TLIFO() { Clear(); }
    TLIFO(const TLIFO&) = delete;
    TLIFO& operator=(const TLIFO&) = delete;

    void Push(T* obj)
    {
        FLast = new TLIFOItem {obj, FLast};
        ++FCount;
    }

    // The top object (nullptr when empty); the caller now holds it.
    T* Pop()
    {
        if (!FLast)
            return nullptr;
        TLIFOItem* top = FLast;
        FLast = top->Next;
        T* obj = top->Obj;
        delete top;
        --FCount;
        return obj;
    }

    T* Peek() const { return FLast ? FLast->Obj : nullptr; }
    bool Empty() const { return FCount == 0; }
    int Count() const { return FCount; }
    bool OwnsObjects() const { return FOwnsObjects; }

    void Clear()
    {
        while (!Empty()) {
            T* obj = Pop();
            if (FOwnsObjects)
                delete obj;
        }
    }

private:
    struct TLIFOItem
    {
        T* Obj;
        TLIFOItem* Next;
    };

    TLIFOItem* FLast = nullptr;
    bool FOwnsObjects;
    int FCount = 0;
};
