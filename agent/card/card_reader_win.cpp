/*
 * Reaches a smart card through PC/SC functions that are looked up at run time through an
 * IModuleBinder, by default the system loader. Bind loads the library and resolves the functions
 * once. Connect drops any earlier link, opens a context, connects to the first listed reader and
 * reads the card status, which sets the protocol that Transmit sends and receives with. Close
 * disconnects and releases the context. ReadCardStatus and Transmit fail before binding or without
 * a card handle, and Close does nothing before binding.
 */
#include "agent/card/card_reader_win.h"

#include <cstring>

namespace card {

namespace {

class SystemBinder : public IModuleBinder {
public:
    HMODULE Load(const char* name) override { return LoadLibraryA(name); }
    FARPROC Find(HMODULE module, const char* name) override { return GetProcAddress(module, name); }
};

// An answer to reset has at most 33 bytes.
constexpr DWORD kAnswerToResetSize = 36;

// The cast through void* turns the looked-up address into the caller's function pointer type; a
// missing name leaves that pointer null and answers false.
template <typename Function>
bool Resolve(IModuleBinder& binder, HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(binder.Find(module, name)));
    return function != nullptr;
}

}  // namespace

IModuleBinder& SystemModuleBinder()
{
    // Never destroyed: a controller destroyed at a program's end (a start that
    // ends before the command server, a test program) closes the card link
    // after the function statics are gone.
    static SystemBinder* binder = new SystemBinder;
    return *binder;
}

bool CCardReader::Bind()
{
    // A library loaded earlier is kept even when one of its names was missing, so a later Bind
    // repeats only the lookups.
    if (m_bound)
        return true;
    if (!m_hWinSCard)
        m_hWinSCard = m_binder.Load(kLibraryName);
    if (!m_hWinSCard)
        return false;
    // All ten must be there, looked up in this order.
    m_bound = Resolve(m_binder, m_hWinSCard, "SCardEstablishContext", m_pEstablishContext) &&
              Resolve(m_binder, m_hWinSCard, "SCardConnectA", m_pConnect) &&
              Resolve(m_binder, m_hWinSCard, "SCardBeginTransaction", m_pBeginTransaction) &&
              Resolve(m_binder, m_hWinSCard, "SCardGetStatusChangeA", m_pGetStatusChange) &&
              Resolve(m_binder, m_hWinSCard, "SCardTransmit", m_pTransmit) &&
              Resolve(m_binder, m_hWinSCard, "SCardStatusA", m_pStatus) &&
              Resolve(m_binder, m_hWinSCard, "SCardListReadersA", m_pListReaders) &&
              Resolve(m_binder, m_hWinSCard, "SCardEndTransaction", m_pEndTransaction) &&
              Resolve(m_binder, m_hWinSCard, "SCardDisconnect", m_pDisconnect) &&
              Resolve(m_binder, m_hWinSCard, "SCardReleaseContext", m_pReleaseContext);
    return m_bound;
}

bool CCardReader::Connect()
{
    Close();  // one connection at a time
    if (!Bind())
        return false;
    m_hContext = 0;
    if (m_pEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &m_hContext) != SCARD_S_SUCCESS) {
        m_hContext = 0;
        return false;
    }
    std::memset(m_szReaders, 0, sizeof m_szReaders);
    // Passing one byte less than the buffer and then zeroing the last byte keeps the list
    // terminated even if the service fills all the room it was given.
    DWORD listSize = sizeof m_szReaders - 1;  // the list always ends in two NULs
    const LONG listed = m_pListReaders(m_hContext, nullptr, m_szReaders, &listSize);
    m_szReaders[sizeof m_szReaders - 1] = 0;
    SCARDHANDLE card = 0;
    // The list is NUL-separated, so passing the buffer as a string connects to its first reader
    // only. An empty list or a refused connect releases the context, so a failed Connect leaves no
    // context open.
    if (listed != SCARD_S_SUCCESS || m_szReaders[0] == 0 ||
        m_pConnect(m_hContext, m_szReaders, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                   &m_dwActiveProtocol) != SCARD_S_SUCCESS ||
        card == 0) {
        m_pReleaseContext(m_hContext);
        m_hContext = 0;
        return false;
    }
    m_hCard = card;
    char readerName[kReaderListSize];
    BYTE answerToReset[kAnswerToResetSize];
    DWORD answerLength = sizeof answerToReset;
    // The answer is not used: the call is made because it sets the receive protocol from the
    // protocol the card actually runs.
    ReadCardStatus(readerName, sizeof readerName, answerToReset, &answerLength);
    return true;
}

LONG CCardReader::ReadCardStatus(char* readerName, DWORD readerNameSize, BYTE* answerToReset, DWORD* answerLength)
{
    if (!m_bound || !m_hCard)
        return SCARD_E_INVALID_HANDLE;
    // nameLength and answerLength go in as buffer sizes and come back as the lengths written.
    DWORD nameLength = readerNameSize;
    DWORD protocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    const LONG result =
        m_pStatus(m_hCard, readerName, &nameLength, &m_dwState, &protocol, answerToReset, answerLength);
    if (result == SCARD_S_SUCCESS) {
        m_dwActiveProtocol = protocol;
        m_ioRecvPci.dwProtocol = protocol;
        m_ioRecvPci.cbPciLength = sizeof(SCARD_IO_REQUEST);
    }
    return result;
}

bool CCardReader::Transmit(const uint8_t* request, size_t requestLength, uint8_t* reply, size_t capacity,
                           size_t& replyLength)
{
    if (!m_bound || !m_hCard)
        return false;
    const SCARD_IO_REQUEST sendPci = {m_dwActiveProtocol, sizeof(SCARD_IO_REQUEST)};
    // length goes in as the capacity and comes back as the reply length; a reported length above
    // capacity counts as failure, so replyLength never exceeds the buffer.
    DWORD length = static_cast<DWORD>(capacity);
    const LONG result = m_pTransmit(m_hCard, &sendPci, request, static_cast<DWORD>(requestLength), &m_ioRecvPci,
                                    reply, &length);
    if (result != SCARD_S_SUCCESS || length > capacity)
        return false;
    replyLength = length;
    return true;
}

void CCardReader::Close()
{
    if (!m_bound)
        return;
    if (m_hCard)
        m_pDisconnect(m_hCard, SCARD_EJECT_CARD);
    if (m_hContext)
        m_pReleaseContext(m_hContext);
    // The handles are zeroed, so a second Close calls nothing and a later Connect starts clean.
    m_hCard = 0;
    m_hContext = 0;
}

}  // namespace card
