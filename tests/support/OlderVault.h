// A vault of the earlier release in a temporary folder, opened on the data module's connection: the
// tables PW, Category and Options without the columns of update 200 and without DBUpdate.
#pragma once

#include <QString>

#include "app/dmPaWo.h"

// Creates <folder>/ZentaQVB.vdb when it is missing and opens it on dm's connection and query objects.
inline void OpenOlderVault(TdmPaWo& dm, const QString& folder)
{
    const std::string file = (folder + QString::fromLatin1(kVaultFileName)).toStdString();
    dm.DB_Close();
    dm.dbPW.SetDatabaseName(kVaultAlias);
    dm.dbPW.SetDatabaseFileName(file);
    for (TVDBQuery* query :
         {&dm.qryOptions, &dm.qryCat, &dm.qryCat2, &dm.qryPW, &dm.qryTmp, &dm.qryTmp2, &dm.qryReminder}) {
        query->SetDatabaseName(kVaultAlias);
    }
    const bool create = !QFile::exists(QString::fromStdString(file));
    dm.dbPW.SetPassword("test vault");
    if (create) {
        dm.dbPW.CreateDatabase();
        dm.dbPW.SetPassword("test vault");
    }
    dm.dbPW.Open();
    if (create) {
        for (const char* sql :
             {"CREATE TABLE Options (OP_KEY Char(25) NOT NULL, OP_User WideChar(50), OP_MPW Char(128), "
              "OP_WindowMax Boolean, OP_WindowTop Integer, OP_WindowLeft Integer, OP_WindowWidth Integer, "
              "OP_WindowHeight Integer, OP_Skin WideChar(50), OP_SkinDir WideChar(255), "
              "OP_Splitter1Left Integer, OP_CatSortIdx Integer, OP_Timer Integer, OP_MPWCopyShow Boolean, "
              "OP_QrySortCatI Integer, OP_QrySortI Integer, OP_QryAscCat Boolean, OP_QryAsc Boolean, "
              "OP_QryCat Char(25), OP_EBK WideChar(255), PRIMARY KEY (OP_KEY))",
              "CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name WideChar(50), CA_Created DateTime, "
              "CA_CP Boolean, OP_KEY Char(25), PRIMARY KEY (CA_KEY))"}) {
            TdmPaWo::ExecSQL(dm.qryTmp, QString::fromLatin1(sql));
        }
        dm.qryTmp.Close();
    }
}
