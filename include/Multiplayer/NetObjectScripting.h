// The script interface of the element manager: the classes Client, Element and NetObjectFlags
// and the global functions on clients and elements. Registered once, before the engines define
// their classes; every native takes the manager as its data.
#pragma once

namespace Corvane3D {

class CArgument;
class CNativeState;
class CNetObjectMgr;
class CScripting;

void RegisterClientFunctions(CNetObjectMgr* pManager, CScripting* pScripting);
void RegisterElementFunctions(CNetObjectMgr* pManager, CScripting* pScripting);
// A copy of a stored data value, or undefined when the key is absent.
void ReturnDataValue(CNativeState* pState, const CArgument* pValue);

} // namespace Corvane3D
