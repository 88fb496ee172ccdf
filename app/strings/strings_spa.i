Textos de ayuda, sugerencias de herramientas y consejos del dia de Corvane.
Cada entrada empieza con su numero de control o de parametro en una linea propia;
una linea que empieza con @ es su titulo, las demas lineas son su texto.

200
@Consejo del dia
Pulse A para iniciar o detener la simulacion y E para reiniciarla. El control de simulacion bajo el panel de nodos hace lo mismo con sus botones.
198
@Consejo del dia
Recorra los fotogramas con las flechas: Izquierda y Derecha avanzan o retroceden uno, Abajo va al fotograma 0, Ctrl+Arriba al ultimo simulado y Ctrl+Derecha reproduce los fotogramas guardados.
199
@Consejo del dia
Con un nodo seleccionado, Mayus+Izquierda y Mayus+Derecha saltan entre sus fotogramas clave.
201
@Consejo del dia
Export Central (menu Tools) muestra cada emisor y cada malla que escribe archivos en cada fotograma. Marque una fila para escribir su cache binaria y pulse Scan para que la barra de tiempo alcance los archivos de particulas que ya existen.
202
@Consejo del dia
Active la copia de seguridad automatica en la seccion Scene backup de la pagina de ajustes. Las copias se escriben cada pocos minutos o fotogramas y rotan entre el numero de archivos que elija.
203
@Consejo del dia
Mantenga Ctrl pulsado para seleccionar nodos en los modos mover, rotar o escalar; al soltar Ctrl vuelve el modo anterior.
204
@Consejo del dia
Pulse W para ver una sola vista y W otra vez para volver a su disposicion. Alt+D apaga el dibujo de la ventana grafica principal, lo que acelera las simulaciones largas.
205
@Consejo del dia
El boton de solo particulas simula los fluidos sin los cuerpos rigidos: uselo para probar ajustes del fluido antes de una simulacion completa.
206
@Consejo del dia
Pulse F1 para abrir la ventana de ayuda contextual. Sigue al parametro o control por el que pregunte, asi que puede quedarse abierta mientras trabaja.
207
@Consejo del dia
Update SD scene (Ctrl+U) vuelve a leer un archivo de datos de escena despues de exportarlo de nuevo desde su programa 3D. Corvane tambien busca un archivo cambiado cada vez que vuelve a su ventana.
212
@Consejo del dia
Clean data folders (menu Tools) borra los archivos de particulas, mallas y dinamica del proyecto actual, para que la siguiente simulacion empiece con la cache vacia.
215
@Consejo del dia
Un clic en la linea de estado, abajo en la ventana, muestra u oculta la ventana de mensajes con todo el registro. Su consola ejecuta cada orden terminada en punto y coma al pulsar Ctrl+Intro.
216
@Consejo del dia
Ctrl+Z deshace el ultimo cambio de un valor, de una transformacion o un borrado; Ctrl+Y lo rehace.
217
@Consejo del dia
Recent Workspaces, en el menu File, abre otra vez las diez ultimas escenas que cargo o guardo.

1590
@Primer fotograma
Ir al fotograma 0.
1589
@Fotograma anterior
Retroceder un fotograma.
1586
@Reproducir
Reproducir los fotogramas guardados; otro clic la detiene.
1588
@Fotograma siguiente
Avanzar un fotograma.
1587
@Ultimo fotograma simulado
Ir al ultimo fotograma simulado, o al ultimo fotograma de la escena si aun no se ha simulado nada.
1540
@Transformacion X
Primera componente de la posicion, rotacion o escala de la seleccion, segun el modo de edicion.
1541
@Transformacion Y
Segunda componente de la posicion, rotacion o escala de la seleccion, segun el modo de edicion.
1542
@Transformacion Z
Tercera componente de la posicion, rotacion o escala de la seleccion, segun el modo de edicion.
1597
@Ajuste
Cambia en 0.1 el valor a su izquierda.
1598
@Ajuste
Cambia en 0.1 el valor a su izquierda.
1599
@Ajuste
Cambia en 0.1 el valor a su izquierda.
1550
@Linea de estado
El ultimo mensaje. Un clic muestra u oculta la ventana de mensajes.
1553
@Start simulation (only particles)
Iniciar la simulacion (solo particulas)
5176
@Start simulation
Iniciar la simulacion
5179
@Reset simulation
Reiniciar la simulacion
5074
@Fotograma
El fotograma actual. Escriba un numero entre 0 y el ultimo fotograma para ir a el.
5132
@Progreso
Cuanto ha avanzado el fotograma actual.

5394
@New Project
Empezar una escena nueva en un proyecto nuevo.
5386
@Open Project
Abrir un archivo de escena.
5387
@Save Project
Guardar la escena.
5584
@Import SD Scene
Importar los objetos y la animacion de un archivo de datos de escena (.sd).
191
@Ejes locales
Mover y rotar los nodos en los ejes propios del nodo seleccionado.
186
@Seleccionar
Elegir la seleccion en una lista de los nodos de la escena.
5013
@Select mode
Seleccionar nodos en las vistas (tecla C).
5077
@Move element
Mover la seleccion (tecla M).
5008
@Rotate element
Rotar la seleccion (tecla R).
5117
@Scale element
Escalar la seleccion (tecla S).
5020
@Eje X
Limitar movimientos y rotaciones al eje X; junto con otro eje, a su plano.
5022
@Eje Y
Limitar movimientos y rotaciones al eje Y; junto con otro eje, a su plano.
5024
@Eje Z
Limitar movimientos y rotaciones al eje Z; junto con otro eje, a su plano.
5382
@Scene Tree
Mostrar los enlaces entre los nodos de la escena.
5429
@Export Central
Ver y cambiar la salida de archivos por fotograma de cada emisor, malla y objeto.
5026
@Modo de ayuda
Pulse aqui y despues sobre un control para leer su ayuda.

5378
@Show message window
Mostrar la ventana de mensajes con el registro y la consola de ordenes.
5455
@Ventana grafica principal
Turn on/off the main graphic window
5085
@Save image seq?
Escribir una imagen de la vista activa en cada fotograma simulado, como secuencia de imagenes o como pelicula.
5103
@Sequence
Elegir la carpeta, el nombre y el tipo (TGA, JPEG o pelicula AVI) de la secuencia de imagenes. Sin ella las imagenes van a la carpeta preview del proyecto.
5105
@FPS output
Fotogramas por segundo de la salida. Un fotograma dura un segundo dividido por este numero.
5133
@Frame End
El ultimo fotograma de la simulacion.
219
@Notify
Avisar de como va la simulacion, por mensaje de red o por correo, cada pocos fotogramas y al final.
244
@notify options
Adonde va el aviso: nombre del equipo, servidor y direccion de correo, la captura y el paso de fotogramas.
174
@Num Processors
Procesadores de este ordenador.
175
@Num Threads #
Hilos con los que trabaja la simulacion del fluido (1 a 32). Mas hilos que procesadores la hacen mas lenta.
223
@Time step
Los pasos adaptativos siguen la velocidad de las particulas entre el minimo y el maximo de subpasos; los pasos fijos dividen cada fotograma en el mismo numero de subpasos.
5436
@MIN substeps #
Minimo de subpasos por fotograma: fija el paso de tiempo mas grande.
5437
@MAX substeps #
Maximo de subpasos por fotograma: fija el paso de tiempo mas pequeno.
40157
@Compress param
Cuanto reacciona el paso de tiempo adaptativo a la compresion del fluido (100 por defecto).
222
@Substeps #
Subpasos de cada fotograma con paso de tiempo fijo.
194
@default
Volver a los valores por defecto de esta seccion.
195
@Energy threshold
Los cuerpos rigidos cuya energia queda por debajo de este valor se detienen.
5482
@Auto backup?
Guardar una copia de la escena automaticamente. La escena debe haberse guardado antes con un nombre.
210
@Mode
Contar el tiempo entre copias en minutos o en fotogramas simulados.
5485
@Every #
Minutos o fotogramas entre dos copias.
167
@Number of files
Las copias rotan entre este numero de archivos, con el nombre de la escena, _backup_ y un numero.
5210
@Display at frames
Durante la simulacion, redibujar las vistas solo al completar un fotograma.
1537
@Particle detail (%)
Parte de las particulas que se dibujan en las vistas (1 a 100).
209
@Display info
Escribir informacion de los nodos en las vistas: de ninguno, de todos o de los seleccionados.
218
@Play loop
La reproduccion vuelve al fotograma 0 despues del ultimo fotograma guardado.
286
@Screen texture
Una imagen de fondo para las vistas (TGA, BMP o JPEG). Cancele el dialogo de archivo para quitarla.
261
@File cache (MB)
Tamano del bufer con el que se leen y escriben los archivos de particulas (10 a 1000 MB).
289
@Purge memory
Liberar la memoria de reserva de cada fluido mientras no hay simulacion.

5153
@Borrar emisor
Borrar los emisores seleccionados.
5260
@Delete particles by selection
Borrar particulas por seleccion
5434
@Particle display properties
Propiedades de visualizacion de particulas
5156
@Particle destruction parameters
Parametros de destruccion de particulas
5100
@Informacion del fluido
Nombre y descripcion del fluido.
5157
@Load fluid material
Cargar material de fluido
5158
@Save fluid material
Guardar material de fluido
5138
@Borrar demonio
Borrar los demonios seleccionados.
5222
@Create a new mesh
Crear una malla nueva
5223
@Delete mesh
Borrar la malla
158
@Insertar fluidos
Insertar los fluidos seleccionados en la malla actual.
5553
@Construir mallas
Construir las mallas del fotograma actual.
190
@Construccion de mallas
Activar o desactivar la construccion de mallas.
154
@Emisores
Mostrar u ocultar los emisores en la vista.
5034
@Ejes
Mostrar u ocultar los ejes en la vista.
5036
@Demonios
Mostrar u ocultar los demonios en la vista.
5035
@Informacion
Mostrar u ocultar la informacion de los nodos en las vistas.
159
@Link to
Enlazar los nodos seleccionados a un nodo que elija.
301
@Add group
Hacer un grupo con las particulas recien elegidas en la vista.
5413
@Selection
El grupo de particulas actual.
260
@Freeze/Follow
Las particulas del grupo se quedan donde estan mientras esto esta activo.
302
@Del group
Borrar el grupo de particulas actual; sus particulas se quedan.
5120
@New curve
Curva nueva
5122
@Open curve
Abrir curva
5126
@Save curve
Guardar curva
5486
@Ajustar vista
Ajustar la vista a los limites de la curva
