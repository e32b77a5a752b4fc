#pragma once
// TPSImport_SQLite: the program's own import of the script object model.
// It declares, in this order, TSQLiteDriver, TSQLiteDatabase (a
// TComponent), TSQLiteQuery (a TDataSet) and the function SQLiteDriver,
// each bound to the classes of unit SQLite. Databases and queries a script
// creates join its run and are freed at its end unless it freed them.

class TPsCompiler;

class TPSImport_SQLite
{
public:
    static void CompileImport(TPsCompiler& Compiler);
};
