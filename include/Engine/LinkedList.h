// An intrusive doubly linked list: nodes derive from LinkedListNode and the list owns them.
#pragma once

namespace Corvane3D {

class LinkedListNode
{
public:
    virtual ~LinkedListNode() = default;
    LinkedListNode* m_pPrev = nullptr;
    LinkedListNode* m_pNext = nullptr;
};

class LinkedList
{
public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    ~LinkedList() { ClearNodes(); }

    LinkedListNode* GetFirst() const { return m_pFirst; }
    LinkedListNode* GetLast() const { return m_pLast; }
    bool IsEmpty() const { return m_pFirst == nullptr; }

    void Append(LinkedListNode* pNode)
    {
        pNode->m_pPrev = m_pLast;
        pNode->m_pNext = nullptr;
        if (m_pLast)
            m_pLast->m_pNext = pNode;
        else
            m_pFirst = pNode;
        m_pLast = pNode;
    }

    // Unlinks the node; the caller takes ownership of it.
    void Remove(LinkedListNode* pNode)
    {
        if (pNode->m_pPrev)
            pNode->m_pPrev->m_pNext = pNode->m_pNext;
        else
            m_pFirst = pNode->m_pNext;
        if (pNode->m_pNext)
            pNode->m_pNext->m_pPrev = pNode->m_pPrev;
        else
            m_pLast = pNode->m_pPrev;
        pNode->m_pPrev = pNode->m_pNext = nullptr;
    }

    void ClearNodes()
    {
        LinkedListNode* pNode = m_pFirst;
        while (pNode)
        {
            LinkedListNode* pNext = pNode->m_pNext;
            delete pNode;
            pNode = pNext;
        }
        m_pFirst = m_pLast = nullptr;
    }

private:
    LinkedListNode* m_pFirst = nullptr;
    LinkedListNode* m_pLast = nullptr;
};

} // namespace Corvane3D
