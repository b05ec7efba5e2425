// Objects (movable props: the physical's sync data) and buildings (fixed: the entity's). Their
// create data is the entity's. Main thread only; made by the game element manager.
#pragma once

#include "ServerEntity.h"

class CServerObject : public CServerPhysical
{
public:
    using CServerPhysical::CServerPhysical;
};

class CServerBuilding : public CServerEntity
{
public:
    using CServerEntity::CServerEntity;
};
