using System.Collections.Generic;

namespace Mireq
{
    // The shapes of the table's rows (Interop holds the table, written from bindings/exports.json).
    internal static class Rows
    {
        internal sealed class Param
        {
            internal readonly string Name, CType, Direction, Kind, Length, Of;
            internal readonly int Size;
            internal readonly bool Nullable;

            internal Param(string name, string cType, string direction, string kind, int size,
                           string length, string of, bool nullable)
            {
                Name = name;
                CType = cType;
                Direction = direction;
                Kind = kind;
                Size = size;
                Length = length;
                Of = of;
                Nullable = nullable;
            }
        }

        internal sealed class Export
        {
            internal readonly string Name;
            internal readonly int[] Success;
            internal readonly Dictionary<int, string> Meanings = new Dictionary<int, string>();
            internal readonly Param[] Params;

            internal Export(string name, int[] success, object[] meanings, params Param[] parameters)
            {
                Name = name;
                Success = success;
                for (int i = 0; i < meanings.Length; i += 2)
                    Meanings[(int)meanings[i]] = (string)meanings[i + 1];
                Params = parameters;
            }
        }

        internal sealed class Field
        {
            internal readonly string Name, Kind;
            internal readonly int Size;

            internal Field(string name, string kind, int size)
            {
                Name = name;
                Kind = kind;
                Size = size;
            }
        }
    }
}
